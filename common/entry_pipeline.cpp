/*
 * Lets one thread parse clause entries while a second passes them to the sink in the same order.
 * The parser appends to a batch it alone holds and trades it, through hand_on(), for an empty one;
 * consume() works through full batches and returns them. The queues and done_ are guarded by one
 * mutex. finish() must have joined the consumer before consumer_refused() reads its results.
 */
#include "entry_pipeline.h"

#include "entry_words.h"

namespace quern {

bool entry_pipeline::start() {
    for (batch& b : batches_) b.words.reserve(batch_words);
    for (int i = 1; i < batch_count; ++i) free_.push_back(&batches_[i]);
    filling_ = &batches_[0];
    try {
        consumer_ = std::thread([this] { consume(); });
    } catch (...) {
        return false;
    }
    return true;
}

std::vector<int32_t>& entry_pipeline::open_entry(int64_t weight, bool hard) {
    batch& b = *filling_;
    b.open_at = b.words.size();
    b.words.push_back(int32_t(weight_low_word(weight)));
    b.words.push_back(int32_t(weight_high_word(weight)));
    b.words.push_back(hard ? 1 : 0);
    b.words.push_back(0);  // literal count, set by close_entry
    return b.words;
}

bool entry_pipeline::close_entry() {
    batch& b = *filling_;
    // Fills in the count left open by open_entry(), leaving out the four leading words. A soft
    // entry of weight 7 with literals 3 and -5 is stored as 7 0 0 2 3 -5, and 6 - 0 - 4 gives 2.
    b.words[b.open_at + 3] = int32_t(b.words.size() - b.open_at - 4);
    if (b.words.size() >= batch_words) hand_on();
    return !failed_.load(std::memory_order_relaxed);
}

void entry_pipeline::drop_open_entry() {
    if (filling_ && filling_->words.size() > filling_->open_at) filling_->words.resize(filling_->open_at);
}

void entry_pipeline::finish() {
    if (!consumer_.joinable()) return;
    if (filling_ && !filling_->words.empty()) hand_on();
    {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    ready_.notify_one();
    consumer_.join();
}

bool entry_pipeline::consumer_refused(std::string* why) {
    if (error_) std::rethrow_exception(error_);
    if (!failed_) return false;
    *why = why_;
    return true;
}

void entry_pipeline::hand_on() {
    std::unique_lock<std::mutex> hold(lock_);
    full_.push_back(filling_);
    ready_.notify_one();
    freed_.wait(hold, [this] { return !free_.empty(); });
    filling_ = free_.front();
    free_.pop_front();
    filling_->words.clear();
    filling_->open_at = 0;
}

void entry_pipeline::consume() {
    for (;;) {
        batch* b = nullptr;
        {
            std::unique_lock<std::mutex> hold(lock_);
            ready_.wait(hold, [this] { return done_ || !full_.empty(); });
            // done_ alone does not end the loop: batches still queued are worked off first.
            if (full_.empty()) return;
            b = full_.front();
            full_.pop_front();
        }
        // After a refusal or an exception, batches are still taken and returned, unread, since
        // otherwise the parser could wait forever for a free one.
        if (!failed_) {
            try {
                const int32_t* w = b->words.data();
                for (size_t at = 0, n = b->words.size(); at < n && !failed_;) {
                    const int64_t weight = weight_from_words(uint32_t(w[at]), uint32_t(w[at + 1]));
                    const bool hard = w[at + 2] != 0;
                    const size_t count = size_t(w[at + 3]);
                    if (!sink_.clause(weight, hard, w + at + 4, count, &why_)) failed_ = true;
                    at += 4 + count;
                }
            } catch (...) {
                error_ = std::current_exception();
                failed_ = true;
            }
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            free_.push_back(b);
        }
        freed_.notify_one();
    }
}

}  // namespace quern
