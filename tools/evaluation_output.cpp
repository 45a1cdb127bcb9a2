#include "evaluation_output.h"

#include "solver_output.h"

namespace {

const std::size_t line_shown = 40;
const std::size_t rest_kept = 64;  // more than any cost or status needs

bool is_line_blank(char ch) { return ch == ' ' || ch == '\t'; }
// What separates the words of a bare assignment.
bool is_word_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f'; }

// One byte of a list of words: a blank ends the word being read.
void take_word_byte(assignment_words& words, char ch, bool blank) {
    if (blank)
        words.end_word();
    else
        words.word_piece(&ch, 1);
}

}  // namespace

void evaluation_output::feed(const char* data, std::size_t size) {
    quern::split_into_lines(
        data, size,
        [this](const char* piece, std::size_t n) {
            line_started_ = true;
            for (std::size_t i = 0; i < n; ++i) {
                if (pending_cr_) {
                    pending_cr_ = false;
                    take('\r');
                }
                if (piece[i] == '\r')
                    pending_cr_ = true;
                else
                    take(piece[i]);
            }
        },
        [this] { end_line(); });
}

void evaluation_output::finish() {
    if (line_started_) end_line();
}

// One byte of the line (its last '\r' left out).
void evaluation_output::take(char ch) {
    const std::size_t at = length_++;
    if (head_.size() < line_shown) head_ += ch;
    if (!is_line_blank(ch)) all_blank_ = false;
    if (at == 0) {
        first_ = ch;  // its kind is known with the next byte
        return;
    }
    if (at == 1) {
        classify(is_line_blank(ch));
        if (kind_ != 0) return;  // the blank after the kind
    }
    switch (kind_) {
    case 0: take_word_byte(bare_, ch, is_word_blank(ch)); break;
    case 'v': take_word_byte(values_, ch, is_line_blank(ch)); break;
    case 'o':
    case 's':
        if (rest_.empty() && is_line_blank(ch)) break;
        if (rest_.size() < rest_kept)
            rest_ += ch;
        else if (!is_line_blank(ch))
            rest_overflow_ = true;
        break;
    default: break;  // a comment
    }
}

// The kind of the line, once its second byte (or its end) says whether a
// blank follows the first.
void evaluation_output::classify(bool marked) {
    const bool known = first_ == 'c' || first_ == 'o' || first_ == 's' || first_ == 'v';
    kind_ = marked && known ? first_ : 0;
    if (kind_ == 0) {
        take_word_byte(bare_, first_, is_word_blank(first_));
    } else if (kind_ == 'v') {
        if (!in_values_) {
            values_.clear();
            values_line = lines_ + 1;
            in_values_ = true;
        }
        has_values = true;
    }
}

void evaluation_output::note_bad_line() {
    if (has_bad_line) return;
    has_bad_line = true;
    bad_line = head_;
    bad_line_number = lines_;
}

void evaluation_output::end_line() {
    if (pending_cr_) pending_cr_ = false;  // the one '\r' before the line end
    if (length_ == 1) classify(true);      // a lone character is a kind of its own
    ++lines_;
    const bool blank = length_ == 0 || all_blank_;
    if (blank || kind_ != 'v') in_values_ = false;
    if (!blank) {
        switch (kind_) {
        case 0:
            bare_.end_word();
            note_bad_line();
            break;
        case 'o': {
            ++cost_lines;
            long long cost = 0;
            if (!rest_overflow_ && quern::parse_cost_text(rest_, &cost)) {
                has_cost = true;
                last_cost = cost;
            } else {
                note_bad_line();
            }
            break;
        }
        case 's':
            ++status_lines;
            while (!rest_.empty() && is_line_blank(rest_.back())) rest_.pop_back();
            status = rest_overflow_ ? rest_ + "..." : rest_;
            break;
        case 'v': values_.end_word(); break;
        default: break;
        }
    } else {
        bare_.end_word();
    }
    line_started_ = false;
    length_ = 0;
    kind_ = 0;
    all_blank_ = true;
    head_.clear();
    rest_.clear();
    rest_overflow_ = false;
}
