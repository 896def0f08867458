// The logon road's own steps: the platform calls that Quorlin64.dll makes on one road, timed
// through its import table, so that each step of the road stands beside the same step of its
// floor and the time between the calls (log lines, the managers, the packing) shows apart.
#pragma once
#include <windows.h>

#include <vector>

#include "IatPatch.h"
#include "RoadFloor.h"

namespace bench {

class RoadSteps {
public:
    // Points the module's imports of the road's platform calls at timing wrappers while the
    // object lives; only calls on the constructing thread are timed.
    explicit RoadSteps(HMODULE module);
    ~RoadSteps();
    RoadSteps(const RoadSteps&) = delete;
    RoadSteps& operator=(const RoadSteps&) = delete;

    // False when an import was not found: the module's road changed, the steps no longer fit.
    bool ok() const { return ok_; }

    // Bracket one road. End files its steps; false when the road did not make the calls in
    // the expected order (then nothing is filed).
    void Begin();
    bool End();

    std::vector<RoadFloorStep>& steps() { return steps_; }
    std::vector<double>& wholeRoads() { return whole_; }

private:
    bool ok_ = true;
    std::vector<standins::ImportPatch> patches_;
    std::vector<RoadFloorStep> steps_;
    std::vector<double> whole_;
};

}  // namespace bench
