/*
 * Rewrites a WCNF text whose hard clauses start with "h" into the form with a "p wcnf" header. The
 * text is cut into tokens, then one pass finds the largest variable, the clause count and the
 * weight sum, which the header needs before any clause is written.
 */
#include "support/wcnf_convert.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

std::string converted_to_old_format(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> tokens;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && line[first] == 'c') continue;
        std::istringstream words(line);
        for (std::string t; words >> t;) tokens.push_back(t);
    }
    long long max_var = 0, entries = 0, sum = 0;
    std::vector<std::string> body;
    bool at_start = true;
    for (const std::string& t : tokens) {
        if (at_start) {
            ++entries;
            at_start = false;
            if (t != "h") sum += std::stoll(t);
            body.push_back(t);
            continue;
        }
        long long l = std::stoll(t);
        max_var = std::max(max_var, std::llabs(l));
        body.push_back(t);
        // A zero ends the clause, not the line break, so a clause may span several lines.
        if (l == 0) {
            body.push_back("\n");
            at_start = true;
        }
    }
    // Hard clauses get a weight above all soft ones together: soft weights 2 and 3 give 6.
    const std::string top = std::to_string(sum + 1);
    std::string out = "p wcnf " + std::to_string(max_var) + " " + std::to_string(entries) + " " + top + "\n";
    bool line_start = true;
    for (const std::string& t : body) {
        if (t == "\n") {
            out += "\n";
            line_start = true;
            continue;
        }
        if (!line_start) out += " ";
        out += (line_start && t == "h") ? top : t;
        line_start = false;
    }
    return out;
}
