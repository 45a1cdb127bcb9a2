/*
 * Turns a path, an open descriptor or any other byte source into one stream of plain instance
 * text. Opening reads up to six bytes, picks the stream kind from them, and puts those bytes back
 * in front of the rest, so that the consumer sees the stream from its first byte. Text is passed
 * through, compressed kinds go through a decoder, and archives are refused with a message. Each
 * source owns the one beneath it, so destroying the outermost releases the chain down to the
 * descriptor. A read returns a byte count, 0 at the end, or -1 with the error set.
 */
#include "byte_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

#include "decompress.h"

namespace quern {

namespace {

// Owns the descriptor and closes it on destruction, so a caller must not close it as well.
class descriptor_source final : public byte_source {
public:
    descriptor_source(int fd, const volatile std::sig_atomic_t* stop_flag) : fd_(fd), stop_flag_(stop_flag) {}
    ~descriptor_source() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // A pipe or FIFO may keep the reader waiting: the wait is cut into short
    // polls, so that a stop request or a cancel is seen within a tenth of a
    // second whichever thread the signal reaches. (A regular file is always
    // ready.)
    long long read(char* buf, size_t size) override {
        for (;;) {
            if (stop_flag_ && *stop_flag_) {
                stopped_ = true;
                error_ = "reading stopped on request";
                return -1;
            }
            if (cancelled_) {
                error_ = "reading cancelled";
                return -1;
            }
            struct pollfd p = {fd_, POLLIN, 0};
            int ready = ::poll(&p, 1, 100);
            // A timeout or an interrupted poll goes back to the top, where both flags are tested
            // again before the next wait. Any other result falls through to the read, which
            // reports the data, the end or the error itself.
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
            ssize_t got = ::read(fd_, buf, size);
            if (got >= 0) return got;
            if (errno == EINTR) continue;
            error_ = std::string("reading the file failed: ") + std::strerror(errno);
            return -1;
        }
    }

private:
    int fd_;
    // Not owned: it must outlive this source. Null means that no stop can be requested this way.
    const volatile std::sig_atomic_t* stop_flag_;
};

class memory_bytes final : public byte_source {
public:
    memory_bytes(const char* data, size_t size) : data_(data, data + size) {}
    long long read(char* buf, size_t size) override {
        size_t n = data_.size() - at_ < size ? data_.size() - at_ : size;
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n) std::memcpy(buf, data_.data() + at_, n);
        at_ += n;
        return (long long)n;
    }

private:
    std::vector<char> data_;
    size_t at_ = 0;
};

// The bytes looked at to identify the stream, handed out again first.
class prefixed_source final : public byte_source {
public:
    prefixed_source(std::string prefix, std::unique_ptr<byte_source> rest)
        : prefix_(std::move(prefix)), rest_(std::move(rest)) {}
    long long read(char* buf, size_t size) override {
        // A read never spans prefix and rest, so it may return less than asked before the end:
        // with a prefix of 6 bytes and reads of 4, the results are 4, then 2, then whatever the
        // rest delivers.
        if (at_ < prefix_.size()) {
            size_t n = prefix_.size() - at_ < size ? prefix_.size() - at_ : size;
            std::memcpy(buf, prefix_.data() + at_, n);
            at_ += n;
            return (long long)n;
        }
        long long got = rest_->read(buf, size);
        // The caller sees only this wrapper, so the inner source's message and stop state are
        // copied up.
        if (got < 0) {
            error_ = rest_->error();
            stopped_ = rest_->stopped();
        }
        return got;
    }

    void cancel() override {
        byte_source::cancel();
        // The read above never tests the cancel state itself; the wrapped source has to be told,
        // since it is the one that may be waiting.
        rest_->cancel();
    }

private:
    std::string prefix_;
    size_t at_ = 0;
    std::unique_ptr<byte_source> rest_;
};

bool starts_with(const unsigned char* head, size_t size, const char* magic, size_t magic_size) {
    return size >= magic_size && std::memcmp(head, magic, magic_size) == 0;
}

}  // namespace

const char* stream_kind_name(stream_kind kind) {
    switch (kind) {
    case stream_kind::text: return "text";
    case stream_kind::gzip: return "gzip";
    case stream_kind::xz: return "xz";
    case stream_kind::bzip2: return "bzip2";
    case stream_kind::zstd: return "zstd";
    case stream_kind::zip: return "zip";
    case stream_kind::seven_zip: return "7z";
    case stream_kind::other_archive: return "archive";
    }
    return "unknown";
}

stream_kind sniff_stream_kind(const unsigned char* head, size_t size) {
    if (starts_with(head, size, "\x1f\x8b", 2)) return stream_kind::gzip;
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 7
    // would become part of the escape. The explicit length 6 counts the final zero byte.
    if (starts_with(head, size,
                    "\xfd"
                    "7zXZ\x00",
                    6))
        return stream_kind::xz;
    // The fourth byte is the block size digit. Without it, a text that merely begins with these
    // three letters would be taken for bzip2.
    if (starts_with(head, size, "BZh", 3) && size >= 4 && head[3] >= '1' && head[3] <= '9') return stream_kind::bzip2;
    if (starts_with(head, size, "\x28\xb5\x2f\xfd", 4)) return stream_kind::zstd;
    // The second signature is that of a zip archive with no entries.
    if (starts_with(head, size, "PK\x03\x04", 4) || starts_with(head, size, "PK\x05\x06", 4)) return stream_kind::zip;
    if (starts_with(head, size, "7z\xbc\xaf\x27\x1c", 6)) return stream_kind::seven_zip;
    if (starts_with(head, size, "Rar!\x1a\x07", 6)) return stream_kind::other_archive;
    return stream_kind::text;
}

std::unique_ptr<byte_source> memory_source(const char* data, size_t size) {
    return std::make_unique<memory_bytes>(data, size);
}

open_result open_input_source(std::unique_ptr<byte_source> raw, const volatile std::sig_atomic_t* stop_flag) {
    open_result out;
    // Six bytes tell every kind apart; a short stream is whatever it holds.
    std::string head;
    char buf[6];
    // A pipe may deliver fewer bytes than asked, so reading goes on until six are held or the
    // stream ends. Asking only for what is missing keeps the head within six bytes.
    while (head.size() < sizeof buf) {
        long long got = raw->read(buf, sizeof buf - head.size());
        if (got < 0) {
            out.stopped = raw->stopped();
            out.error = raw->error();
            return out;
        }
        if (got == 0) break;
        head.append(buf, size_t(got));
    }
    out.kind = sniff_stream_kind(reinterpret_cast<const unsigned char*>(head.data()), head.size());
    auto joined = std::make_unique<prefixed_source>(head, std::move(raw));
    switch (out.kind) {
    case stream_kind::text: out.source = std::move(joined); break;
    case stream_kind::gzip:
    case stream_kind::xz:
    case stream_kind::bzip2:
    case stream_kind::zstd:
        out.source = make_decompressing_source(out.kind, std::move(joined), stop_flag);
        // The source stays null here, as in every failing case, and the error says why.
        if (!out.source) out.error = std::string("cannot start the ") + stream_kind_name(out.kind) + " decoder";
        break;
    case stream_kind::zip:
    case stream_kind::seven_zip:
    case stream_kind::other_archive:
        out.error = std::string("the input is a ") + stream_kind_name(out.kind) +
                    " archive, not an instance; extract the instance file from it first "
                    "(gzip, xz, bzip2 and zstd files are read directly)";
        break;
    }
    return out;
}

open_result open_input_descriptor(int fd, const volatile std::sig_atomic_t* stop_flag) {
    return open_input_source(std::make_unique<descriptor_source>(fd, stop_flag), stop_flag);
}

open_result open_input_path(const char* path, const volatile std::sig_atomic_t* stop_flag) {
    int fd;
    for (;;) {
        if (stop_flag && *stop_flag) {
            open_result out;
            out.stopped = true;
            out.error = "reading stopped on request";
            return out;
        }
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) break;
        // A signal can interrupt an open that blocks, as on a FIFO with no writer; the retry
        // passes the stop test first.
        if (errno == EINTR) continue;
        open_result out;
        out.open_failed = true;
        out.error = std::strerror(errno);
        return out;
    }
    return open_input_descriptor(fd, stop_flag);
}

}  // namespace quern
