/*
 * Inflates a whole compressed reply held in memory, in 16 KiB steps appended to a growing string.
 * Both decoders get all their input up front, so a library's wish for more means the reply was cut
 * short. Bytes decoded before an error are dropped with the local string.
 */
#include "spellcheck/decode.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <memory>

namespace SpellCheck {

Result<std::string> decodeGzip(std::string_view bytes) {
  if (bytes.empty()) return Fail("gzip: empty stream");
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip header only, so raw deflate or zlib data
  // fails.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Fail("gzip: init failed");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buf[16384];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    int rc = inflate(&zs, Z_NO_FLUSH);
    // Runs before rc is looked at, because the call that ends the stream may also deliver its last
    // bytes.
    out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      if (zs.avail_in == 0) return out;
      // Another member follows (gzip allows concatenation).
      if (inflateReset(&zs) != Z_OK) return Fail("gzip: reset failed");
      // The reset leaves next_in and avail_in alone, so decoding goes on at the next member's
      // header.
      continue;
    }
    if (rc == Z_OK) continue;
    // Truncated input first drains with Z_OK; the next call can make no progress and lands here.
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) return Fail("gzip: unexpected end of stream");
    return Fail(std::string("gzip: ") + (zs.msg ? zs.msg : "invalid data"));
  }
}

Result<std::string> decodeBrotli(std::string_view bytes) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> st(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!st) return Fail("brotli: init failed");
  const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t availIn = bytes.size();
  std::string out;
  uint8_t buf[16384];
  for (;;) {
    uint8_t* next = buf;
    size_t availOut = sizeof buf;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(st.get(), &availIn, &in, &availOut, &next, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - availOut);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (availIn != 0) return Fail("brotli: data after end of stream");
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return Fail("brotli: unexpected end of stream");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return Fail(std::string("brotli: ") +
                    BrotliDecoderErrorString(BrotliDecoderGetErrorCode(st.get())));
    }
  }
}

}  // namespace SpellCheck
