// The configuration text: sections and keys, its warnings, files, and the writer's reload.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "LogConfig.h"
#include "Seams.h"
#include "ServiceFixture.h"

using namespace quillet::logbook;
using logtest::CountOf;

namespace {

// Works on a stopped service whose logger 0 is already quiet, at trace level and in the test's
// folder. Texts are applied directly, so except for the reload test no writer is needed.
class ConfigTest : public logtest::ServiceTest {
protected:
    // Applies a text and answers what it printed.
    std::string Apply(const std::string& text)
    {
        // Failures reported while the capture lives go into it too, and show up when it is
        // replayed.
        seams::StdoutCapture out;
        EXPECT_TRUE(service.loadConfigText(text.c_str()));
        return out.text();
    }
    const LoggerState& Logger(const char* key)
    {
        const int id = service.findLogger(key);
        EXPECT_GE(id, 0) << key;
        // EXPECT_GE does not leave the helper, so an unknown key falls back to logger 0 instead of
        // asking for the state of id -1.
        return service.loggerState(id < 0 ? 0 : id);
    }
};

}  // namespace

TEST_F(ConfigTest, SectionsNameLoggersAndMainIsLoggerZero)
{
    for (const char* section : {"[main]", "[MAIN]", "[ main ]", "\xEF\xBB\xBF[Main]"}) {
        // The section becomes part of the value, as in "Main[MAIN]", so each pass can tell its own
        // name from the one left by the pass before.
        const std::string text = std::string(section) + "\nname=Main" + section;  // a new byte sum each time
        EXPECT_EQ(Apply(text), "");
        EXPECT_EQ(service.loggerState(0).name, std::string("Main") + section) << section;
        // The section reaches logger 0 without making a logger under the key "main".
        EXPECT_EQ(service.findLogger("main"), -1);
    }
    // Brackets and blanks are trimmed in any mixture, so "[ [net] ]" gives "net". It stands first
    // in the text but gets id 2, because 'N' (78) sorts before 'n' (110).
    Apply("[ [net] ]\n[Net2]\n");
    EXPECT_EQ(service.findLogger("Net2"), 1) << "ids follow the byte order of the keys";
    EXPECT_EQ(service.findLogger("net"), 2);
}

TEST_F(ConfigTest, KeysAndValuesAsTheirTableSays)
{
    // Keys and level words are read in any case and blanks around them are dropped. The line
    // starting with # is skipped, so net stays enabled, and the unknown key prints nothing that
    // this test looks at.
    Apply(" [net] \n"
          "\tPATH = D:\\Logs\\Net \n"
          "Name=NetLog\n"
          "LEVEL=WARNING\n"
          "display=FALSE\n"
          "outfile=0\n"
          "monthdir=yes\n"
          "fileline=false\n"
          "limitsize= 12abc\n"
          "reserve=3600\n"
          "# enable=false\n"
          "unknown=1\n"
          "[zeta]\n"
          "enable=no\n"
          "limitsize=0\n"
          "reserve=-5\n"
          "level=loud\n"
          "[alpha]\n"
          "enable\n"
          "level=all\n"
          "[off]\n"
          "ENABLE=False\n"
          "[hash]\n"
          "name=a#b\n");
    const LoggerState& net = Logger("net");
    // A slash is added at the end, even to a path written with backslashes.
    EXPECT_EQ(net.path, "D:\\Logs\\Net/");
    EXPECT_EQ(net.name, "NetLog");
    EXPECT_EQ(net.level, LOG_WARN);
    EXPECT_FALSE(net.display);
    EXPECT_FALSE(net.outfile);
    EXPECT_TRUE(net.monthdir);
    EXPECT_FALSE(net.fileline);
    // The number is read up to the first character that is not a digit: " 12abc" gives 12.
    EXPECT_EQ(net.limitsize, 12u);
    EXPECT_EQ(net.reserve, 3600);
    EXPECT_TRUE(net.enable);

    // Unmentioned attributes take the template's defaults, not the logger's current values.
    const LoggerState& zeta = Logger("zeta");
    // "no" does not switch off; of the values tried here only "0" and "false", in any case, do.
    EXPECT_TRUE(zeta.enable);
    // A limit of 0 becomes the largest 32-bit value, a negative reserve becomes 0, and the unknown
    // level "loud" ends as LOG_DEBUG.
    EXPECT_EQ(zeta.limitsize, 0xFFFFFFFFu);
    EXPECT_EQ(zeta.reserve, 0);
    EXPECT_EQ(zeta.level, LOG_DEBUG);
    EXPECT_EQ(zeta.name, "zeta");
    EXPECT_EQ(zeta.path, "./log/");
    EXPECT_TRUE(zeta.display);
    EXPECT_TRUE(zeta.outfile);
    EXPECT_FALSE(zeta.monthdir);
    EXPECT_TRUE(zeta.fileline);

    // A key without "=" has an empty value, which also counts as true.
    EXPECT_TRUE(Logger("alpha").enable);
    EXPECT_EQ(Logger("alpha").level, LOG_TRACE);
    EXPECT_FALSE(Logger("off").enable);
    // A # inside a value does not start a comment.
    EXPECT_EQ(Logger("hash").name, "a#b");

    // New loggers get their ids in ascending order of their keys.
    EXPECT_EQ(service.findLogger("alpha"), 1);
    EXPECT_EQ(service.findLogger("hash"), 2);
    EXPECT_EQ(service.findLogger("net"), 3);
    EXPECT_EQ(service.findLogger("off"), 4);
    EXPECT_EQ(service.findLogger("zeta"), 5);
}

TEST_F(ConfigTest, WarningsNameTheirLines)
{
    EXPECT_EQ(Apply("level=info\n[a]\nlevel=error\n[a]\nname=second\n"),
              "logbook configure warning: not found current logger name:[] at line:1, key=level, value=info \r\n"
              "logbook configure warning: duplicate logger key:[a] at line: 4 \r\n");
    EXPECT_EQ(Logger("a").name, "second") << "the duplicate section goes on changing the template";
    // The level from the first [a] survives: the second section carries on with the same template
    // instead of starting from the defaults.
    EXPECT_EQ(Logger("a").level, LOG_ERROR);

    // CR LF ends a line twice over: the third written line is line 5.
    EXPECT_EQ(Apply("#\r\n#\r\nkey=value\r\n"),
              "logbook configure warning: not found current logger name:[] at line:5, key=key, value=value \r\n");
}

TEST_F(ConfigTest, SameByteSumIsNotAppliedAgain)
{
    const std::string text = "[main]\nlevel=info\n";
    Apply(text);
    EXPECT_EQ(service.loggerState(0).level, LOG_INFO);
    // Moves the level away from what the text says, so that applying the text again would show as
    // a return to LOG_INFO.
    service.setLoggerLevel(0, LOG_TRACE);
    Apply(text);
    EXPECT_EQ(service.loggerState(0).level, LOG_TRACE) << "an unchanged text changes nothing";
    Apply("[main]\nlevel=ofni\n");  // other bytes, the same sum
    EXPECT_EQ(service.loggerState(0).level, LOG_TRACE);
    Apply("");
    EXPECT_EQ(service.loggerState(0).level, LOG_TRACE);
}

TEST_F(ConfigTest, FullTableSkipsOnlyTheSectionsThatDoNotFit)
{
    // Together with logger 0 this fills every id but the last, LOGGER_MAX - 1. new1 takes that one
    // and new2 finds no room.
    for (int id = 1; id < LOGGER_MAX - 1; ++id)
        service.CreateLogger(("k" + std::to_string(id)).c_str());
    seams::ArmConsole(7);
    const std::string printed = Apply("[new1]\n[new2]\n[main]\nname=Changed\n");
    seams::DisarmConsole();
    EXPECT_EQ(service.findLogger("new1"), LOGGER_MAX - 1);
    EXPECT_EQ(service.findLogger("new2"), -1);
    EXPECT_EQ(CountOf(printed, "logbook: CreateLogger can not create"), 1);
    // Logger 0 needs no new id, so its section is applied although it follows the one that failed.
    EXPECT_EQ(service.loggerState(0).name, "Changed");
}

TEST_F(ConfigTest, ConfigFileIsReadUpToItsFirstNulAndOnlyOnce)
{
    const std::string file = folder.path() + "log.conf";
    // The length 31 is given because the string would otherwise end at the NUL. It covers the
    // whole literal, so the file really holds "name=After", and a reader going past the NUL would
    // end with that name.
    logtest::WriteFile(file, std::string("[main]\nname=Before\0\nname=After\n", 31));
    EXPECT_TRUE(service.loadConfigFile(file.c_str()));
    EXPECT_EQ(service.loggerState(0).name, "Before");

    seams::StdoutCapture out;
    // The call is refused even for the same file, which is why the message shows one path as both
    // old and new.
    EXPECT_FALSE(service.loadConfigFile(file.c_str()));
    EXPECT_EQ(out.text(), " !!! !!! !!! !!!\r\n !!! !!! logbook configure error: too many calls to Config. the old config file=" +
                              file + ",  the new config file=" + file + " !!! !!! \r\n !!! !!! !!! !!!\r\n");
}

TEST_F(ConfigTest, MissingConfigFileStillCountsAsTheOneCall)
{
    const std::string missing = folder.path() + "missing.conf";
    std::string printed;
    {
        seams::StdoutCapture out;
        EXPECT_FALSE(service.loadConfigFile(missing.c_str()));
        // The first call failed but used up the one allowed, so this one reports too many calls
        // and does not try the file again: each message is counted once.
        EXPECT_FALSE(service.loadConfigFile(missing.c_str()));
        printed = out.text();
    }
    EXPECT_EQ(CountOf(printed, " !!! !!! logbook load config file error. filename=" + missing + "  !!! !!! \r\n"), 1);
    EXPECT_EQ(CountOf(printed, "too many calls to Config"), 1);
    // A null text is refused, while an empty one is accepted, as Apply("") shows in the byte sum
    // test.
    EXPECT_FALSE(service.loadConfigText(nullptr));
    EXPECT_FALSE(service.loadConfigFile(nullptr));
}

TEST_F(ConfigTest, ReloadChangesOnlyExistingLoggers)
{
    EXPECT_FALSE(service.reloadConfigFile()) << "no file yet";
    const std::string file = folder.path() + "log.conf";
    logtest::WriteFile(file, "[main]\nname=First\n");
    ASSERT_TRUE(service.loadConfigFile(file.c_str()));
    // An unchanged file still counts as a successful reload.
    EXPECT_TRUE(service.reloadConfigFile());

    logtest::WriteFile(file, "[main]\nname=Second\n[fresh]\n");
    EXPECT_TRUE(service.reloadConfigFile());
    EXPECT_EQ(service.loggerState(0).name, "Second");
    // A first load would have made this logger; a reload passes over sections whose logger does
    // not exist.
    EXPECT_EQ(service.findLogger("fresh"), -1);
}

TEST_F(ConfigTest, WriterReloadsTheFileAfterItsInterval)
{
    const std::string file = folder.path() + "log.conf";
    // display and path are repeated in both versions of the file, since attributes left out would
    // go back to the defaults: shown on screen and written under ./log/.
    logtest::WriteFile(file, "[main]\nlevel=trace\ndisplay=false\npath=" + folder.path() + "\n");
    ASSERT_TRUE(service.loadConfigFile(file.c_str()));
    service.setConfigReloadInterval(10);
    uint64_t now = seams::LocalUnixMs(2024, 3, 5, 12, 0, 0, 0);
    // Set before the start, so the writer measures its interval from this fixed time and not from
    // the real clock.
    seams::SetClockMs(now);
    ASSERT_TRUE(service.start());

    // Only the level differs. "trace" sums to 527 and "error" to 554, so a comparison of byte sums
    // does not take the new text for the old.
    logtest::WriteFile(file, "[main]\nlevel=error\ndisplay=false\npath=" + folder.path() + "\n");
    seams::SetClockMs(now + 10000);
    // A real sleep, which gives the writer time to run while its clock stands still at exactly 10
    // s.
    Sleep(300);
    EXPECT_EQ(service.loggerState(0).level, LOG_TRACE) << "10 s is not more than the interval";
    seams::SetClockMs(now + 11000);
    // Waits up to 300 * 10 ms = 3 s, but ends as soon as the new level shows.
    for (int i = 0; i < 300 && service.loggerState(0).level != LOG_ERROR; ++i)
        Sleep(10);
    // The set time is shared by the whole test program and would otherwise reach later tests.
    seams::ClearClock();
    EXPECT_EQ(service.loggerState(0).level, LOG_ERROR);
}

TEST(ConfigTokens, LoseAWholeByteOrderMarkAndTheOuterBlanksAndExtraCharacters)
{
    struct Case {
        std::string text, extra, trimmed;
    } cases[] = {
        {"", "", ""},
        {" \t\r\nkey \t", "", "key"},
        {"\xEF\xBB\xBF  key", "", "key"},
        {"\xEF\xBB", "", "\xEF\xBB"},
        {" [ net ] ", "[]", "net"},
        {"[]", "[]", ""},
        {"a b", "", "a b"},
    };
    for (Case c : cases) {
        trimConfigToken(c.text, c.extra);
        EXPECT_EQ(c.text, c.trimmed);
    }
}

TEST(ConfigTokens, SplitAtTheFirstDelimiterOnly)
{
    EXPECT_EQ(splitAtDelimiter("a=b=c", "="), std::make_pair(std::string("a"), std::string("b=c")));
    EXPECT_EQ(splitAtDelimiter("abc", "="), std::make_pair(std::string("abc"), std::string()));
    EXPECT_EQ(splitAtDelimiter("=v", "="), std::make_pair(std::string(), std::string("v")));
}
