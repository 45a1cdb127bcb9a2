// Streaming decoders for the compressed kinds of byte_source.
#ifndef COMMON_DECOMPRESS_H
#define COMMON_DECOMPRESS_H

#include <csignal>
#include <memory>

#include "byte_source.h"

namespace quern {

// A source of the decompressed bytes of `compressed`, which must be of the
// given kind (gzip, xz, bzip2 or zstd). Several concatenated streams (as
// `cat a.gz b.gz` makes) are read one after the other. Data that ends inside
// a stream, or does not decode, is a read failure with a message saying so;
// it is never taken for a shorter instance. The decoding runs on a thread of
// its own, ahead of the reader, so that decompression and parsing overlap.
// Reading ends (a failure marked stopped) soon after *stop_flag becomes
// nonzero, however much the data expands; stop_flag may be null. Returns
// null when the decoder cannot be set up.
std::unique_ptr<byte_source> make_decompressing_source(stream_kind kind, std::unique_ptr<byte_source> compressed,
                                                       const volatile std::sig_atomic_t* stop_flag = nullptr);

}  // namespace quern

#endif
