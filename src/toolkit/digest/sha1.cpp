// What both implementations share.
#include "toolkit/digest/sha1.h"

namespace ksv::digest {

Sha1Digest Sha1::Of(const std::uint8_t* Data, std::size_t Count) {
  Sha1 sha;
  sha.Update(Data, Count);
  return sha.Finish();
}

}  // namespace ksv::digest
