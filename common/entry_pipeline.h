// Clause entries handed from the parsing thread to a consumer on a second
// thread, in batches: the parser fills one batch while the consumer works
// through another. A few batches circulate, so their memory is touched
// once. Each entry is stored as its weight (two words), whether it is hard,
// its literal count and its literals.
#ifndef COMMON_ENTRY_PIPELINE_H
#define COMMON_ENTRY_PIPELINE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instance_reader.h"

namespace quern {

class entry_pipeline {
public:
    explicit entry_pipeline(wcnf_sink& sink) : sink_(sink) {}
    ~entry_pipeline() { finish(); }
    entry_pipeline(const entry_pipeline&) = delete;
    entry_pipeline& operator=(const entry_pipeline&) = delete;

    // Starts the consumer; false when no thread can be started.
    bool start();

    // Opens an entry; its literals go into the words returned.
    std::vector<int32_t>& open_entry(int64_t weight, bool hard);
    // Ends the open entry; false once the consumer has refused an entry
    // (parsing may stop).
    bool close_entry();
    // Forgets the entry being parsed (it is malformed).
    void drop_open_entry();

    // Hands on what is parsed, waits until the consumer has taken every
    // entry, and stops it.
    void finish();
    // After finish: rethrows what the consumer threw, if anything; true with
    // its message when it refused an entry.
    bool consumer_refused(std::string* why);

private:
    struct batch {
        std::vector<int32_t> words;
        size_t open_at = 0;  // where the entry being parsed begins
    };
    static constexpr size_t batch_words = size_t(1) << 16;
    static constexpr int batch_count = 3;

    void hand_on();
    void consume();

    wcnf_sink& sink_;
    batch batches_[batch_count];
    batch* filling_ = nullptr;  // the parser's
    std::deque<batch*> full_;   // parsed, waiting for the consumer
    std::deque<batch*> free_;   // taken by the consumer, ready to refill
    bool done_ = false;         // nothing more will be handed on
    std::mutex lock_;
    std::condition_variable ready_;  // full_ or done_ changed
    std::condition_variable freed_;  // free_ changed
    std::thread consumer_;
    std::atomic<bool> failed_{false};  // the consumer refused an entry or threw
    std::string why_;                  // the refusal's message
    std::exception_ptr error_;         // what the consumer threw
};

}  // namespace quern

#endif
