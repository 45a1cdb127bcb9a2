/*
 * Reads each word two ways at once, as part of a 0/1 string and as a signed literal, because only
 * the full input settles which one applies. Bytes update both readings as they arrive, and ending
 * a word folds its result into the list's state and resets the per-word state. A literal error is
 * only stored, since it doesn't matter if the bit reading wins at the end.
 */
#include "assignment_words.h"

#include <climits>

namespace {

// Characters of a word that a message shows.
const std::size_t word_shown = 40;

bool is_space(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

}  // namespace

void assignment_words::word_piece(const char* data, std::size_t size) {
    if (size == 0) return;
    in_word_ = true;
    for (std::size_t i = 0; i < size; ++i) {
        const char ch = data[i];
        ++word_length_;
        if (shown_.size() < word_shown) shown_ += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
        if (ch != '0' && ch != '1') word_is_bits_ = false;
        if (all_bits_ && bits_.size() < num_vars_) bits_ += ch;
        // The literal as strtoll reads it: blanks first, a sign, digits.
        if (leading_ && is_space(ch)) continue;
        leading_ = false;
        // A second sign, or a sign after a digit, falls through to the last branch and spoils the
        // literal, as in "1-2".
        if ((ch == '-' || ch == '+') && !sign_seen_ && !digits_) {
            sign_seen_ = true;
            negative_ = ch == '-';
        } else if (ch >= '0' && ch <= '9') {
            digits_ = true;
            const unsigned digit = unsigned(ch - '0');
            // Tests before multiplying, so the magnitude never wraps: 1844674407370955161 can
            // still take a final 5, but a 6 sets the flag.
            if (magnitude_ > (ULLONG_MAX - digit) / 10)
                out_of_range_ = true;
            else
                magnitude_ = magnitude_ * 10 + digit;
        } else {
            not_literal_ = true;
        }
    }
}

void assignment_words::end_word() {
    if (!in_word_) return;
    ++words_;
    bit_count_ += word_length_;
    if (!word_is_bits_ && all_bits_) {
        all_bits_ = false;
        // The swap releases the buffer, which clear() on the string need not do.
        std::string().swap(bits_);
    }
    if (literal_error_.empty()) end_literal();
    in_word_ = false;
    shown_.clear();
    leading_ = true;
    sign_seen_ = negative_ = digits_ = not_literal_ = out_of_range_ = false;
    magnitude_ = 0;
    word_is_bits_ = true;
    word_length_ = 0;
}

void assignment_words::end_literal() {
    // Comes before the other checks, so even a second 0 is an error.
    if (ended_) {
        literal_error_ = "text after the terminating 0 of the literal list: '" + shown_ + "'";
        return;
    }
    // The negative side reaches one further, to 2^63, as in a signed 64-bit integer.
    const unsigned long long limit = negative_ ? 1ULL << 63 : (1ULL << 63) - 1;
    if (not_literal_ || !digits_ || out_of_range_ || magnitude_ > limit) {
        literal_error_ = "'" + shown_ + "' is neither a 0/1 string nor a literal";
        return;
    }
    if (magnitude_ == 0) {
        ended_ = true;
        return;
    }
    // Must precede the resize below, which it limits to num_vars_ + 1 entries.
    if (magnitude_ > num_vars_) {
        const std::string lit = (negative_ ? "-" : "") + std::to_string(magnitude_);
        literal_error_ = "literal " + lit + " names a variable above the instance's " + std::to_string(num_vars_);
        return;
    }
    const std::size_t var = std::size_t(magnitude_);
    if (var >= named_.size()) named_.resize(var + 1, 0);
    const char value = negative_ ? 1 : 2;
    // Repeating a literal is harmless; 3 followed by -3 is an error.
    if (named_[var] != 0 && named_[var] != value) {
        literal_error_ = "variable " + std::to_string(var) + " is given both values";
        return;
    }
    named_[var] = value;
}

void assignment_words::clear() {
    // Goes first because it resets the per-word state but may also count a word or store an error,
    // which the lines below wipe.
    end_word();
    words_ = 0;
    all_bits_ = true;
    bit_count_ = 0;
    bits_.clear();
    named_.assign(1, 0);
    ended_ = false;
    literal_error_.clear();
}

std::string assignment_words::take(assignment* values) {
    end_word();
    values->assign(1, 0);
    // Several short words are literals ("1 0"), unless they add up to one
    // value per variable.
    if (all_bits_ && (words_ <= 1 || bit_count_ == num_vars_)) {
        // Reached with a mismatch only for at most one word: with 5 variables, "1" is a short bit
        // string, not literal 1.
        if (bit_count_ != num_vars_)
            return "the assignment has " + std::to_string(bit_count_) + " values, the instance has " +
                   std::to_string(num_vars_) + " variables";
        values->assign(num_vars_ + 1, 0);
        for (std::size_t v = 1; v <= num_vars_; ++v) (*values)[v] = bits_[v - 1] == '1';
        return "";
    }
    if (!literal_error_.empty()) return literal_error_;
    // Maps 2 to 1, and both 1 and 0 to 0, so unnamed variables become false. The swap then gives
    // the list away, so clear() must come before another assignment.
    for (char& v : named_) v = v == 2;
    values->swap(named_);
    return "";
}
