// Where the bytes of an instance come from: a file, a pipe or standard
// input, read as it is or decompressed on the fly (gzip, xz, bzip2, zstd).
//
// The kind of stream is found from its first bytes, never from the file
// name, and nothing seeks: every source reads forward only, so pipes and
// FIFOs work like files. A decompressing source keeps no more than its
// input and output blocks in memory.
#ifndef COMMON_BYTE_SOURCE_H
#define COMMON_BYTE_SOURCE_H

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quern {

// What a stream's first bytes say it is.
enum class stream_kind { text, gzip, xz, bzip2, zstd, zip, seven_zip, other_archive };

// Name for messages ("gzip", "xz", ...).
const char* stream_kind_name(stream_kind kind);

// Identifies a stream from its first `size` bytes (fewer than 6 are enough
// to tell every kind apart when the stream is that short).
stream_kind sniff_stream_kind(const unsigned char* head, size_t size);

class byte_source {
public:
    virtual ~byte_source() = default;

    // Reads up to `size` bytes into buf. Returns the number read, 0 at the
    // end of the stream, or -1 on failure (then error() says why).
    virtual long long read(char* buf, size_t size) = 0;

    const std::string& error() const { return error_; }
    bool stopped() const { return stopped_; }

    // Makes a read that is waiting for input (on this thread or another)
    // give up soon; used to end a read-ahead thread early.
    virtual void cancel() { cancelled_ = true; }

protected:
    std::string error_;
    bool stopped_ = false;  // reading ended because a stop was requested
    std::atomic<bool> cancelled_{false};
};

// Bytes from memory (tests, fuzz targets).
std::unique_ptr<byte_source> memory_source(const char* data, size_t size);

// Outcome of opening an input.
struct open_result {
    std::unique_ptr<byte_source> source;  // null on failure
    stream_kind kind = stream_kind::text;
    bool open_failed = false;  // the path could not be opened (errno-style cause in error)
    bool stopped = false;      // a stop was requested while waiting to open or read
    std::string error;         // why there is no source
};

// Opens a path (or takes over a descriptor: the source then owns it and
// closes it) and returns a source of the stream's plain text: compressed
// data is decompressed, archives that hold files (zip, 7z) are refused.
//
// While blocked in open() or read() (a FIFO without a writer, a slow pipe)
// the call returns as soon as *stop_flag is nonzero, provided the signal that
// sets it interrupts system calls (a handler installed without SA_RESTART);
// it is then reported as stopped. stop_flag may be null.
open_result open_input_path(const char* path, const volatile std::sig_atomic_t* stop_flag = nullptr);
open_result open_input_descriptor(int fd, const volatile std::sig_atomic_t* stop_flag = nullptr);

// Wraps any source (memory, a descriptor) with the same detection; the stop
// flag ends a decompression as it ends a blocked read.
open_result open_input_source(std::unique_ptr<byte_source> raw, const volatile std::sig_atomic_t* stop_flag = nullptr);

}  // namespace quern

#endif
