// The 2022 WCNF text of a test written in the old format, computed
// independently of the reader: the largest variable, the number of entries,
// the soft weights' sum + 1 as top weight, and "h" replaced by that top
// weight. Comment lines are dropped; the entries keep their order.
#ifndef TESTS_SUPPORT_WCNF_CONVERT_H
#define TESTS_SUPPORT_WCNF_CONVERT_H

#include <string>

std::string converted_to_old_format(const std::string& text_2022);

#endif
