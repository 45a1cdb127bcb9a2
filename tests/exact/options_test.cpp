// keystone's option table: the struct's defaults, the bounds of every
// option, values by name and as text, and that setting one option by name
// changes that option alone.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "oll_options.h"

namespace {

using keystone::OllOptions;
using keystone::OptionInfo;

// Starts from NaN, which equals nothing, itself included: if the lookup fails and leaves v alone,
// a caller's EXPECT_EQ on the result fails too instead of passing on a plausible number.
double value_of(const OllOptions& options, const char* name) {
    double v = std::nan("");
    EXPECT_TRUE(keystone::get_option(options, name, &v)) << name;
    return v;
}

// Every option's value but one is the same in both.
void expect_only_changed(const OllOptions& before, const OllOptions& after, const char* changed) {
    for (const OptionInfo& o : keystone::option_table()) {
        // Compared as std::string, so the characters decide and not the pointers.
        if (std::string(o.name) == changed) continue;
        EXPECT_EQ(value_of(before, o.name), value_of(after, o.name)) << o.name << " changed with " << changed;
    }
}

TEST(OptionTable, DefaultsAreTheStructsAndWithinRange) {
    const OllOptions defaults;
    // An empty table would let the loop below pass without checking anything.
    ASSERT_FALSE(keystone::option_table().empty());
    for (const OptionInfo& o : keystone::option_table()) {
        EXPECT_EQ(value_of(defaults, o.name), o.default_value) << o.name;
        EXPECT_LE(o.least, o.default_value) << o.name;
        EXPECT_LE(o.default_value, o.most) << o.name;
        EXPECT_NE(std::string(o.use), "") << o.name;
        if (o.kind == OptionInfo::Kind::flag) {
            EXPECT_EQ(o.least, 0) << o.name;
            EXPECT_EQ(o.most, 1) << o.name;
        }
    }
}

// Each bound is taken, and it alone changes; one step beyond it, or a
// fraction for a whole option, is refused with the option's name and the
// options left as they were.
TEST(OptionTable, EveryOptionTakesItsBoundsAndRefusesBeyond) {
    for (const OptionInfo& o : keystone::option_table()) {
        // For a real option the step grows with its upper bound, and the 1e-9 keeps it above zero
        // when that bound is 0: a bound of 1 gives 0.000001001. Whole options and flags step by 1.
        const double step = o.kind == OptionInfo::Kind::real ? o.most / 1e6 + 1e-9 : 1;
        for (double bound : {o.least, o.most}) {
            OllOptions options;
            std::string error;
            ASSERT_TRUE(keystone::set_option(options, o.name, bound, &error)) << o.name << ": " << error;
            EXPECT_EQ(value_of(options, o.name), bound) << o.name;
            expect_only_changed(OllOptions(), options, o.name);
        }
        // The upper step is scaled by the bound's size because a small addition to a large double
        // can be rounded away: 1e18 + 1 is still 1e18, while 1e18 + (1 + 1e18) is about 2e18. For
        // a flag the values tried are -1 and 3. NaN is tried as well because it compares false
        // with both bounds, so a plain "below least or above most" test would let it in.
        for (double wrong : {o.least - step, o.most + step * (1 + std::fabs(o.most)), std::nan("")}) {
            OllOptions options;
            std::string error;
            EXPECT_FALSE(keystone::set_option(options, o.name, wrong, &error)) << o.name << " took " << wrong;
            EXPECT_NE(error.find(o.name), std::string::npos) << error;
            expect_only_changed(OllOptions(), options, "");
        }
        // Half above the least value is 0.5 for a flag. It is past the lower bound, so the message
        // has to name the kind of value wanted, not the range.
        if (o.kind != OptionInfo::Kind::real) {
            OllOptions options;
            std::string error;
            EXPECT_FALSE(keystone::set_option(options, o.name, o.least + 0.5, &error)) << o.name;
            EXPECT_NE(error.find(o.kind == OptionInfo::Kind::flag ? "0 or 1" : "whole number"), std::string::npos)
                << error;
        }
    }
}

// One setting given as text and its expected outcome; ok decides which of the last two fields is
// read.
struct TextCase {
    const char* name;
    const char* text;
    bool ok;
    double value;      // when ok
    const char* said;  // in the error otherwise
};

TEST(OptionTable, ValuesAsText) {
    const TextCase cases[] = {
        {"trim_rounds", "5", true, 5, ""},
        {"trim-rounds", "7", true, 7, ""},  // dashes stand for underscores
        {"trim_rounds", "1e3", true, 1000, ""},
        {"stratify", "off", true, 0, ""},
        {"stratify", "yes", true, 1, ""},
        {"stratify", "0", true, 0, ""},
        {"stratum_ratio", "1.5", true, 1.5, ""},
        {"quick_check_decisions", "-1", true, -1, ""},
        {"stratify", "2", false, 0, "0 or 1"},
        {"stratify", "maybe", false, 0, "0 or 1"},
        {"trim_rounds", "five", false, 0, "'five'"},
        {"trim_rounds", "", false, 0, "whole number"},
        {"trim_rounds", "3 ", false, 0, "whole number"},
        {"trim_rounds", "2.5", false, 0, "whole number"},
        {"trim_rounds", "-1", false, 0, "from 0 to"},
        {"stratum_ratio", "inf", false, 0, "a number from 1"},
        {"stratum_ratio", "nan", false, 0, "a number from 1"},
        {"destructive_share", "1.01", false, 0, "0 to 1"},
        {"no_such_option", "1", false, 0, "unknown option 'no_such_option'"},
        {"", "1", false, 0, "unknown option"},
    };
    for (const TextCase& c : cases) {
        OllOptions options;
        std::string error;
        // The explicit std::string passes the value as text, where the bounds test above passes a
        // double.
        bool ok = keystone::set_option(options, c.name, std::string(c.text), &error);
        // Fatal on a mismatch, since the branch below relies on the outcome being the expected
        // one.
        ASSERT_EQ(ok, c.ok) << c.name << "=" << c.text << ": " << error;
        if (ok) {
            // find_option maps the spelling used in the case to the table's own name, so
            // "trim-rounds" is read back as trim_rounds. Its result is dereferenced only for a
            // name that set_option has accepted.
            EXPECT_EQ(value_of(options, keystone::find_option(c.name)->name), c.value) << c.name << "=" << c.text;
        } else {
            EXPECT_NE(error.find(c.said), std::string::npos) << c.name << "=" << c.text << ": " << error;
            expect_only_changed(OllOptions(), options, "");
        }
    }
}

TEST(OptionTable, HelpHasALineForEveryOption) {
    const std::string help = keystone::option_help();
    // The leading dashes and the closing "=" pin the whole name, so an option whose name is merely
    // part of a longer one is not taken as listed.
    for (const OptionInfo& o : keystone::option_table())
        EXPECT_NE(help.find("  --" + std::string(o.name) + "="), std::string::npos) << o.name;
}

}  // namespace
