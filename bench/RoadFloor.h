// The logon road's floor: the platform calls and the store read that one road makes once the
// managers exist, called directly in the road's order, each timed on its own.
#pragma once
#include <string>
#include <vector>

namespace bench {

struct RoadFloorStep {
    const char* what;     // as printed
    const char* summary;  // the SUMMARY name's last part
    std::vector<double> ms;
};

class RoadFloor {
public:
    // storedAccounts: the accounts of the database, one session list each (see Run).
    RoadFloor(std::string databaseUtf8, int storedAccounts);

    // One pass of every step; false when a call failed.
    bool Run();
    // The install folder's registry read, which a road makes only when it starts the sibling
    // library; timed beside the floor, not in it. False when the value cannot be read.
    bool ReadInstallFolder();

    std::vector<RoadFloorStep>& steps() { return steps_; }
    std::vector<double>& sums() { return sums_; }
    std::vector<double>& installFolder() { return installFolder_; }

private:
    std::string database_;
    int storedAccounts_;
    std::vector<RoadFloorStep> steps_;
    std::vector<double> sums_;
    std::vector<double> installFolder_;
};

}  // namespace bench
