/*
 * Looks up, checks, sets, reads and lists the search options by name. The option list macro is
 * expanded once into a table of rows, which serves lookup, range checks and help, and again in the
 * setter and the getter to reach the struct's fields. Text values are parsed first and then passed
 * to the numeric setter, so both ways in share one range check. A refused value leaves the options
 * untouched and puts the reason in the error string.
 */
#include "oll_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace keystone {

namespace {

template <class T>
constexpr OptionInfo::Kind kind_of() {
    // Tested before the integral case because bool is an integral type too and would otherwise
    // count as a whole number.
    if (std::is_same<T, bool>::value) return OptionInfo::Kind::flag;
    if (std::is_integral<T>::value) return OptionInfo::Kind::whole;
    return OptionInfo::Kind::real;
}

// A number as the help text and the errors show it: whole numbers in full.
std::string shown(double v) {
    char text[64];
    // Below 1e10 so that 2147483647 keeps all its digits, which %g would round to 2.14748e+09; a
    // bound of 1e15 comes out as 1e+15.
    if (v == std::floor(v) && std::fabs(v) < 1e10)
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string range_of(const OptionInfo& o) {
    if (o.kind == OptionInfo::Kind::flag) return "0 or 1";
    return (o.kind == OptionInfo::Kind::whole ? "a whole number from " : "a number from ") + shown(o.least) + " to " +
           shown(o.most);
}

// The table's name for name: dashes stand for underscores.
std::string canonical(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c == '-') c = '_';
    return s;
}

}  // namespace

const std::vector<OptionInfo>& option_table() {
#define KEYSTONE_OLL_OPTION_ROW(type, name, value, least, most, use) \
    OptionInfo{#name, kind_of<type>(), double(value), double(least), double(most), use},
    static const std::vector<OptionInfo> table = {KEYSTONE_OLL_OPTIONS(KEYSTONE_OLL_OPTION_ROW)};
#undef KEYSTONE_OLL_OPTION_ROW
    // Built on the first call and constant from then on, so the row pointers handed out by
    // find_option stay valid.
    return table;
}

const OptionInfo* find_option(std::string_view name) {
    const std::string wanted = canonical(name);
    for (const OptionInfo& o : option_table())
        if (wanted == o.name) return &o;
    return nullptr;
}

bool set_option(OllOptions& options, std::string_view name, double value, std::string* error) {
    const OptionInfo* o = find_option(name);
    if (!o) {
        *error = "unknown option '" + std::string(name) + "' (keystone --help lists them)";
        return false;
    }
    const bool whole = o->kind != OptionInfo::Kind::real;
    // Written as a negated range test so that NaN, which fails every comparison, is refused.
    // Passing it also keeps the later cast to the field's type within range.
    if (!(value >= o->least && value <= o->most) || (whole && value != std::floor(value))) {
        *error = "option " + std::string(o->name) + " takes " + range_of(*o) + ", not " + shown(value);
        return false;
    }
    const std::string_view found = o->name;
// The last parameters carry the row's default and bounds, unused here; value_ has its underscore
// so that value in the body still means the caller's argument.
#define KEYSTONE_OLL_OPTION_SET(type, name, value_, least, most, use) \
    if (found == #name) options.name = static_cast<type>(value);
    KEYSTONE_OLL_OPTIONS(KEYSTONE_OLL_OPTION_SET)
#undef KEYSTONE_OLL_OPTION_SET
    return true;
}

bool set_option(OllOptions& options, std::string_view name, std::string_view text, std::string* error) {
    const OptionInfo* o = find_option(name);
    if (!o) return set_option(options, name, 0.0, error);  // says the name is unknown
    if (o->kind == OptionInfo::Kind::flag) {
        for (const char* yes : {"true", "on", "yes"})
            if (text == yes) return set_option(options, name, 1.0, error);
        for (const char* no : {"false", "off", "no"})
            if (text == no) return set_option(options, name, 0.0, error);
    }
    const std::string s(text);
    // strtod sets errno only on failure, so an older error must be cleared first.
    errno = 0;
    char* end = nullptr;
    // Empty text is kept from strtod and refused first below, before end, still null then, is
    // dereferenced. Text such as 12x leaves end at the x; inf and nan parse but are not finite.
    const double value = s.empty() ? 0.0 : std::strtod(s.c_str(), &end);
    if (s.empty() || errno != 0 || *end != '\0' || !std::isfinite(value)) {
        *error = "option " + std::string(o->name) + " takes " + range_of(*o) + ", not '" + s + "'";
        return false;
    }
    return set_option(options, name, value, error);
}

bool get_option(const OllOptions& options, std::string_view name, double* value) {
    const OptionInfo* o = find_option(name);
    if (!o) return false;
    const std::string_view found = o->name;
#define KEYSTONE_OLL_OPTION_GET(type, name, value_, least, most, use) \
    if (found == #name) *value = double(options.name);
    KEYSTONE_OLL_OPTIONS(KEYSTONE_OLL_OPTION_GET)
#undef KEYSTONE_OLL_OPTION_GET
    return true;
}

std::string option_help() {
    std::string text;
    for (const OptionInfo& o : option_table()) {
        std::string head = "  --" + std::string(o.name) + "=" +
                           (o.kind == OptionInfo::Kind::flag    ? "0|1"
                            : o.kind == OptionInfo::Kind::whole ? "N"
                                                                : "X");
        text += head + "\n      " + o.use + " (default " + shown(o.default_value);
        if (o.kind != OptionInfo::Kind::flag) text += "; " + shown(o.least) + " to " + shown(o.most);
        text += ")\n";
    }
    return text;
}

}  // namespace keystone
