// The words of an assignment as wcnf-check reads them, taken one at a time
// as they arrive, in memory bounded by the instance: a 0/1 string keeps at
// most one value per variable (the rest is counted), a list of literals one
// value per variable it names, and no word is held whole.
//
// The words read both ways until the end decides: they are a bit string
// when every word is made of 0 and 1 and either there is at most one word
// or their lengths add up to the number of variables; otherwise a list of
// literals (a variable left out is false; nothing may follow the ending 0).
#ifndef TOOLS_ASSIGNMENT_WORDS_H
#define TOOLS_ASSIGNMENT_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using assignment = std::vector<char>;  // [v]: 0 or 1 for v >= 1; false beyond its end

class assignment_words {
public:
    explicit assignment_words(int num_vars) : num_vars_(num_vars > 0 ? std::size_t(num_vars) : 0) {}

    // Bytes of the word being read (a word may come in several pieces).
    void word_piece(const char* data, std::size_t size);
    // Ends the word being read, if any.
    void end_word();
    // Forgets every word: a new assignment begins.
    void clear();

    // After the last word: the assignment, or the reason it cannot be read.
    std::string take(assignment* values);

private:
    void end_literal();

    std::size_t num_vars_;
    std::size_t words_ = 0;
    bool in_word_ = false;

    // The bit-string reading.
    bool all_bits_ = true;
    std::uint64_t bit_count_ = 0;  // the words' lengths added up
    std::string bits_;             // the first num_vars_ of them

    // The literal reading of the current word, the way strtoll takes it.
    std::string shown_;  // its first 40 bytes, for messages
    bool leading_ = true;
    bool sign_seen_ = false;
    bool negative_ = false;
    bool digits_ = false;
    bool not_literal_ = false;
    bool out_of_range_ = false;
    unsigned long long magnitude_ = 0;
    bool word_is_bits_ = true;
    std::uint64_t word_length_ = 0;

    // The literal reading of the whole list.
    std::vector<char> named_{0};  // [v]: 0 not named, 1 false, 2 true
    bool ended_ = false;          // its 0 has been read
    std::string literal_error_;   // the first reason it is no list of literals
};

#endif
