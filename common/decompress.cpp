/*
 * Decodes gzip, xz, bzip2 and zstd streams into plain bytes. A shared base class pulls compressed
 * blocks from the inner source and decides when the data is finished or truncated, while one small
 * class per library performs single decoding steps. The chosen decoder is run by a worker thread
 * that puts large blocks into a bounded queue, and the caller's reads empty that queue. The queue
 * and the end, failure and quit flags are shared under one mutex. A decoder must be started
 * successfully before its first read.
 */
#include "decompress.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quern {

namespace {

const size_t input_block = size_t(1) << 18;  // compressed bytes read at a time

// What one decoding step did.
enum class step_status { progress, stream_end, corrupt, no_memory };

// The part every decoder shares: a block of compressed input pulled from
// the inner source, the end-of-input and truncation rules, and the
// restart after the end of one of several concatenated streams.
class stream_decoder : public byte_source {
public:
    explicit stream_decoder(std::unique_ptr<byte_source> inner, const char* name)
        : inner_(std::move(inner)), name_(name), in_(input_block) {}

    void cancel() override {
        byte_source::cancel();
        inner_->cancel();
    }

    // Repeats single steps until one yields bytes, because a step may use input without producing
    // output, for instance on a header. Returning 0 then would read as the end of the stream.
    long long read(char* buf, size_t size) override {
        if (failed_) return -1;
        while (!finished_) {
            if (in_pos_ == in_len_ && !input_ended_ && !fill_input()) return fail_from_inner();
            size_t produced = 0;
            step_status st = step(buf, size, &produced);
            if (st == step_status::corrupt) return fail(std::string("the ") + name_ + " data is corrupt" + detail_);
            if (st == step_status::no_memory)
                return fail(std::string("not enough memory to decode the ") + name_ + " data");
            if (st == step_status::stream_end) {
                // Another stream may follow (concatenated files).
                if (in_pos_ == in_len_ && !input_ended_ && !fill_input()) return fail_from_inner();
                // A stream may end on the last byte of the block, so only the refill just above
                // can tell whether another one follows. Once that reports the end of input, the
                // next read returns 0.
                if (in_pos_ == in_len_ && input_ended_)
                    finished_ = true;
                else if (!restart())
                    return fail(std::string("cannot restart the ") + name_ + " decoder");
            } else if (produced == 0 && in_pos_ == in_len_ && input_ended_ && !consumed_more_) {
                // The input is over and the decoder had no output left, yet it has not reported
                // the end of its stream. Running out of input is not enough by itself, since a
                // decoder can still hold output from bytes it took earlier.
                return fail(std::string("the ") + name_ + " data ends early: the file is truncated");
            }
            if (produced > 0) return (long long)produced;
        }
        return 0;
    }

protected:
    // Decodes from in_[in_pos_, in_len_) into out; advances in_pos_, sets
    // consumed_more_ when it used input, and *produced to the bytes written.
    virtual step_status step(char* out, size_t size, size_t* produced) = 0;
    // Gets ready for another stream after stream_end.
    virtual bool restart() = 0;

    std::unique_ptr<byte_source> inner_;
    const char* name_;
    std::vector<unsigned char> in_;
    size_t in_pos_ = 0, in_len_ = 0;
    bool input_ended_ = false;
    bool consumed_more_ = false;
    std::string detail_;

private:
    // Overwrites the block from its start, so it is called only when in_pos_ has reached in_len_.
    // A read of 0 bytes leaves an empty range, on which the decoder still takes steps to flush
    // what it holds.
    bool fill_input() {
        long long got = inner_->read(reinterpret_cast<char*>(in_.data()), in_.size());
        if (got < 0) return false;
        in_pos_ = 0;
        in_len_ = size_t(got);
        if (got == 0) input_ended_ = true;
        return true;
    }
    long long fail(const std::string& why) {
        failed_ = true;
        error_ = why;
        return -1;
    }
    // Copies the stopped mark as well, so that a requested stop below the decoder is not taken for
    // damaged data.
    long long fail_from_inner() {
        stopped_ = inner_->stopped();
        return fail(inner_->error());
    }

    bool finished_ = false;
    bool failed_ = false;
};

class gzip_decoder final : public stream_decoder {
public:
    explicit gzip_decoder(std::unique_ptr<byte_source> inner) : stream_decoder(std::move(inner), "gzip") {}
    ~gzip_decoder() override {
        if (ready_) inflateEnd(&z_);
    }
    bool start() {
        std::memset(&z_, 0, sizeof z_);
        ready_ = inflateInit2(&z_, 15 + 16) == Z_OK;  // gzip wrapper only
        return ready_;
    }

private:
    step_status step(char* out, size_t size, size_t* produced) override {
        z_.next_in = in_.data() + in_pos_;
        z_.avail_in = unsigned(in_len_ - in_pos_);
        z_.next_out = reinterpret_cast<unsigned char*>(out);
        // zlib counts in 32-bit unsigned values, so a large request is capped: without this a size
        // of 2^32 would become 0 bytes of room. The input side needs no cap, as a block holds at
        // most 2^18 bytes.
        z_.avail_out = unsigned(size < (1u << 30) ? size : (1u << 30));
        unsigned before_in = z_.avail_in, before_out = z_.avail_out;
        int rc = inflate(&z_, Z_NO_FLUSH);
        consumed_more_ = z_.avail_in != before_in;
        in_pos_ = in_len_ - z_.avail_in;
        *produced = before_out - z_.avail_out;
        if (rc == Z_STREAM_END) return step_status::stream_end;
        // Z_BUF_ERROR only means that this call could make no progress. It is passed on as
        // progress, and read() decides whether more input is to come or the data is cut short.
        if (rc == Z_OK || rc == Z_BUF_ERROR) return step_status::progress;
        if (rc == Z_MEM_ERROR) return step_status::no_memory;
        if (z_.msg) detail_ = std::string(" (") + z_.msg + ")";
        return step_status::corrupt;
    }
    bool restart() override { return inflateReset(&z_) == Z_OK; }

    z_stream z_;
    bool ready_ = false;
};

class xz_decoder final : public stream_decoder {
public:
    explicit xz_decoder(std::unique_ptr<byte_source> inner) : stream_decoder(std::move(inner), "xz") {}
    ~xz_decoder() override { lzma_end(&s_); }
    bool start() {
        // Concatenated streams are followed by the library itself.
        return lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
    }

private:
    step_status step(char* out, size_t size, size_t* produced) override {
        s_.next_in = in_.data() + in_pos_;
        s_.avail_in = in_len_ - in_pos_;
        s_.next_out = reinterpret_cast<uint8_t*>(out);
        s_.avail_out = size;
        size_t before_in = s_.avail_in;
        // With LZMA_CONCATENATED the library reports the end only after it is given LZMA_FINISH,
        // because until then another stream could follow. read() refills before each step, so
        // input_ended_ is already right here.
        lzma_ret rc = lzma_code(&s_, input_ended_ ? LZMA_FINISH : LZMA_RUN);
        consumed_more_ = s_.avail_in != before_in;
        in_pos_ = in_len_ - s_.avail_in;
        *produced = size - s_.avail_out;
        switch (rc) {
        case LZMA_OK: return step_status::progress;
        case LZMA_STREAM_END: return step_status::stream_end;
        case LZMA_BUF_ERROR: return step_status::progress;  // no progress: the truncation rule decides
        case LZMA_MEM_ERROR:
        case LZMA_MEMLIMIT_ERROR: return step_status::no_memory;
        default: return step_status::corrupt;
        }
    }
    // The library handles stream boundaries; its end means the input ended.
    bool restart() override { return in_pos_ == in_len_; }

    lzma_stream s_ = LZMA_STREAM_INIT;
};

class bzip2_decoder final : public stream_decoder {
public:
    explicit bzip2_decoder(std::unique_ptr<byte_source> inner) : stream_decoder(std::move(inner), "bzip2") {}
    ~bzip2_decoder() override {
        if (ready_) BZ2_bzDecompressEnd(&s_);
    }
    bool start() {
        std::memset(&s_, 0, sizeof s_);
        ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
        return ready_;
    }

private:
    step_status step(char* out, size_t size, size_t* produced) override {
        s_.next_in = reinterpret_cast<char*>(in_.data() + in_pos_);
        s_.avail_in = unsigned(in_len_ - in_pos_);
        s_.next_out = out;
        s_.avail_out = unsigned(size < (1u << 30) ? size : (1u << 30));
        unsigned before_in = s_.avail_in, before_out = s_.avail_out;
        int rc = BZ2_bzDecompress(&s_);
        consumed_more_ = s_.avail_in != before_in;
        in_pos_ = in_len_ - s_.avail_in;
        *produced = before_out - s_.avail_out;
        if (rc == BZ_STREAM_END) return step_status::stream_end;
        if (rc == BZ_OK) return step_status::progress;
        if (rc == BZ_MEM_ERROR) return step_status::no_memory;
        return step_status::corrupt;
    }
    // The state is freed and built anew for each stream. start() also refreshes ready_, which
    // keeps the destructor from freeing twice if the new setup fails. Unread input survives,
    // because step() sets next_in from in_pos_ each time.
    bool restart() override {
        BZ2_bzDecompressEnd(&s_);
        return start();
    }

    bz_stream s_;
    bool ready_ = false;
};

class zstd_decoder final : public stream_decoder {
public:
    explicit zstd_decoder(std::unique_ptr<byte_source> inner) : stream_decoder(std::move(inner), "zstd") {}
    ~zstd_decoder() override { ZSTD_freeDStream(ds_); }
    bool start() {
        ds_ = ZSTD_createDStream();
        return ds_ && !ZSTD_isError(ZSTD_initDStream(ds_));
    }

private:
    step_status step(char* out, size_t size, size_t* produced) override {
        ZSTD_inBuffer in{in_.data() + in_pos_, in_len_ - in_pos_, 0};
        ZSTD_outBuffer o{out, size, 0};
        size_t rc = ZSTD_decompressStream(ds_, &o, &in);
        consumed_more_ = in.pos != 0;
        // pos counts from the start of this range, not of the block: with 100 bytes used before, a
        // pos of 50 moves in_pos_ to 150.
        in_pos_ += in.pos;
        *produced = o.pos;
        if (ZSTD_isError(rc)) {
            detail_ = std::string(" (") + ZSTD_getErrorName(rc) + ")";
            return step_status::corrupt;
        }
        // rc == 0: a frame is complete and flushed; another may follow.
        if (rc == 0 && o.pos < size) return step_status::stream_end;
        return step_status::progress;
    }
    bool restart() override { return true; }  // the next frame starts by itself

    ZSTD_DStream* ds_ = nullptr;
};

// Runs another source on a thread of its own, a few blocks ahead of the
// reader: decompression then overlaps with parsing. A decoder may produce
// gigabytes from a few kilobytes without reading its input again, so the
// stop request is looked at here, on both threads: before each block is
// decoded and on every read, also while the reader waits for a block.
class read_ahead_source final : public byte_source {
public:
    // The thread is started in the body, once all members exist: worker_ is declared before the
    // mutex, the conditions and the queue that produce() uses.
    read_ahead_source(std::unique_ptr<byte_source> inner, const volatile std::sig_atomic_t* stop_flag)
        : inner_(std::move(inner)), stop_flag_(stop_flag) {
        worker_ = std::thread([this] { produce(); });
    }
    // quit_ is set under the lock so that a worker about to wait for space cannot miss it. The
    // join has to come before the members go away, since the worker uses them until it returns.
    ~read_ahead_source() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        inner_->cancel();
        space_.notify_all();
        worker_.join();
    }
    void cancel() override {
        byte_source::cancel();
        inner_->cancel();
    }

    // Gives out at most the rest of the current block, so a call may return fewer bytes than
    // asked. With 1000 bytes left and a request for 4096 it returns 1000, and the following call
    // fetches the next block.
    long long read(char* buf, size_t size) override {
        if (stop_requested()) return stop();
        if (current_pos_ == current_.size()) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Setting the stop flag notifies nobody, so the wait wakes every 50 ms to look at it.
            while (!filled_.wait_for(lock, poll_period, [this] { return !blocks_.empty() || done_; }))
                if (stop_requested()) return stop();
            // An empty queue here means that the worker is done. Because failure is looked at only
            // now, bytes decoded before an error are delivered first.
            if (blocks_.empty()) {
                if (failed_) {
                    error_ = inner_error_;
                    stopped_ = inner_stopped_;
                    return -1;
                }
                return 0;
            }
            current_ = std::move(blocks_.front());
            blocks_.pop_front();
            current_pos_ = 0;
            lock.unlock();
            space_.notify_one();
        }
        size_t n = current_.size() - current_pos_ < size ? current_.size() - current_pos_ : size;
        std::memcpy(buf, current_.data() + current_pos_, n);
        current_pos_ += n;
        return (long long)n;
    }

private:
    static const size_t block = size_t(1) << 20;
    // Bounds the memory for decoded data: four blocks queued, one being filled and one being read
    // make at most 6 MiB.
    static const size_t blocks_ahead = 4;
    static constexpr std::chrono::milliseconds poll_period{50};

    bool stop_requested() const { return stop_flag_ && *stop_flag_; }
    long long stop() {
        stopped_ = true;
        error_ = "reading stopped on request";
        return -1;
    }

    // Fills a block as far as it can before queueing it, since one decoder read may yield only a
    // few bytes and each handover costs a lock and a wake-up.
    void produce() {
        for (;;) {
            std::vector<char> data(block);
            size_t used = 0;
            bool ended = false, failed = false, stopped = false;
            while (used < block) {
                if (stop_requested()) {
                    failed = stopped = true;
                    break;
                }
                long long got = inner_->read(data.data() + used, block - used);
                if (got < 0) {
                    failed = true;
                    break;
                }
                if (got == 0) {
                    ended = true;
                    break;
                }
                used += size_t(got);
            }
            data.resize(used);
            std::unique_lock<std::mutex> lock(mutex_);
            space_.wait(lock, [this] { return blocks_.size() < blocks_ahead || quit_; });
            if (quit_) return;
            // An empty block is never queued, because the reader would return 0 for it, which
            // means the end of the stream.
            if (used > 0) blocks_.push_back(std::move(data));
            if (failed) {
                failed_ = true;
                inner_error_ = stopped ? "reading stopped on request" : inner_->error();
                inner_stopped_ = stopped || inner_->stopped();
            }
            if (failed || ended) {
                done_ = true;
                filled_.notify_one();
                return;
            }
            filled_.notify_one();
        }
    }

    std::unique_ptr<byte_source> inner_;
    const volatile std::sig_atomic_t* stop_flag_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable filled_, space_;
    std::deque<std::vector<char>> blocks_;
    bool done_ = false, failed_ = false, quit_ = false;
    std::string inner_error_;
    bool inner_stopped_ = false;
    std::vector<char> current_;
    size_t current_pos_ = 0;
};

// The decoder owns the compressed source from here on; if start() fails, both are destroyed and
// the caller gets null.
template <typename Decoder>
std::unique_ptr<byte_source> started(std::unique_ptr<byte_source> compressed) {
    auto d = std::make_unique<Decoder>(std::move(compressed));
    if (!d->start()) return nullptr;
    return d;
}

}  // namespace

std::unique_ptr<byte_source> make_decompressing_source(stream_kind kind, std::unique_ptr<byte_source> compressed,
                                                       const volatile std::sig_atomic_t* stop_flag) {
    std::unique_ptr<byte_source> decoder;
    switch (kind) {
    case stream_kind::gzip: decoder = started<gzip_decoder>(std::move(compressed)); break;
    case stream_kind::xz: decoder = started<xz_decoder>(std::move(compressed)); break;
    case stream_kind::bzip2: decoder = started<bzip2_decoder>(std::move(compressed)); break;
    case stream_kind::zstd: decoder = started<zstd_decoder>(std::move(compressed)); break;
    default: return nullptr;
    }
    if (!decoder) return nullptr;
    return std::make_unique<read_ahead_source>(std::move(decoder), stop_flag);
}

}  // namespace quern
