// Streaming decoders for the compressed kinds of byte_source.
#ifndef COMMON_DECOMPRESS_H
#define COMMON_DECOMPRESS_H

#include <memory>

#include "byte_source.h"

namespace quern {

// A source of the decompressed bytes of `compressed`, which must be of the
// given kind (gzip, xz, bzip2 or zstd). Several concatenated streams (as
// `cat a.gz b.gz` makes) are read one after the other. Data that ends inside
// a stream, or does not decode, is a read failure with a message saying so;
// it is never taken for a shorter instance. The decoding runs on a thread of
// its own, ahead of the reader, so that decompression and parsing overlap.
// Returns null when the decoder cannot be set up.
std::unique_ptr<byte_source> make_decompressing_source(stream_kind kind, std::unique_ptr<byte_source> compressed);

}  // namespace quern

#endif
