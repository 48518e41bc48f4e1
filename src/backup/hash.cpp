/*
 * Hashes what an open descriptor still holds, from its current offset to the end, with SHA-256 and
 * returns 64 lowercase hex digits, or an error when the digest cannot be set up or a read fails.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "backup/internal.h"

namespace kelvo::backup {

std::expected<std::string, base::Error> hashFd(int fd, const std::string& name) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected(base::Error::make(ErrorKind::DigestUnready));
  }
  std::vector<unsigned char> buf(32 << 10);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    // A read interrupted by a signal took no bytes, so trying again loses nothing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(base::errnoError(base::Op::Read, name, errno));
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0xa7 gives "a7".
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

}  // namespace kelvo::backup
