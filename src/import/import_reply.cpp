// Encodes and strictly decodes the import child's reply.

#include "import/import_reply.h"

#include <cstring>

#include "io/little_endian.h"

namespace stripconv {

namespace {

// Written as an array of characters, not a string, so sizeof is 4 and no terminating zero is sent.
constexpr char kTag[4] = {'I', 'M', 'P', 'R'};
constexpr uint8_t kSucceeded = 1, kFailed = 0;

// On a little-endian host 258 becomes 02 01 and six zero bytes.
void PutU64(std::vector<uint8_t>& out, uint64_t value) {
  uint8_t bytes[8];
  std::memcpy(bytes, &value, sizeof bytes);
  out.insert(out.end(), bytes, bytes + sizeof bytes);
}

// Serves strings and byte vectors alike: "ab" takes 8 + 2 = 10 bytes, an empty one 8.
template <typename Bytes>
void PutBytes(std::vector<uint8_t>& out, const Bytes& bytes) {
  PutU64(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// data must be the start of the buffer that in walks, since Position() is used as an index into
// it.
bool TakeBytes(ByteCursor& in, const uint8_t* data, const char* what, std::vector<uint8_t>& out, std::string& error) {
  if (!in.Has(8)) {
    error = std::string("the length of the ") + what + " is cut short";
    return false;
  }
  const uint64_t length = in.Next<uint64_t>();
  // Checked before out is sized, so a huge claimed length ends in a message and not in a huge
  // allocation.
  if (!in.Has(length)) {
    error = std::string("the ") + what + " of " + std::to_string(length) +
            " bytes reaches past the end of the reply (" + std::to_string(in.Remaining()) + " bytes left)";
    return false;
  }
  out.assign(data + in.Position(), data + in.Position() + length);
  // assign read through data and left the cursor where it was, so it has to be moved past the
  // bytes here.
  in.Skip(static_cast<size_t>(length));
  return true;
}

bool TakeString(ByteCursor& in, const uint8_t* data, const char* what, std::string& out, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!TakeBytes(in, data, what, bytes, error)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

bool TakeStrings(ByteCursor& in, const uint8_t* data, const char* what, std::vector<std::string>& out,
                 std::string& error) {
  if (!in.Has(8)) {
    error = std::string("the count of the ") + what + "s is cut short";
    return false;
  }
  const uint64_t count = in.Next<uint64_t>();
  // Bounds the resize below: with 40 bytes left, 5 strings may follow and 6 are refused. Dividing
  // avoids the overflow that count * 8 could have.
  if (count > in.Remaining() / 8) {  // each string takes at least its length
    error = std::to_string(count) + " " + what + "s cannot fit the " + std::to_string(in.Remaining()) + " bytes left";
    return false;
  }
  out.resize(static_cast<size_t>(count));
  for (std::string& text : out) {
    if (!TakeString(in, data, what, text, error)) return false;
  }
  return true;
}

void PutStrings(std::vector<uint8_t>& out, const std::vector<std::string>& strings) {
  PutU64(out, strings.size());
  for (const std::string& text : strings) PutBytes(out, text);
}

// The fields are taken in the order EncodeImportReply puts them; change both together. A failure
// leaves result half filled, and DecodeImportReply clears it.
bool DecodeSuccess(ByteCursor& in, const uint8_t* data, ImportResult& result, std::string& error) {
  if (!TakeBytes(in, data, "model", result.model, error) || !TakeBytes(in, data, "skeleton", result.skeleton, error) ||
      !TakeStrings(in, data, "warning", result.warnings, error) ||
      !TakeStrings(in, data, "file name", result.filesRead, error)) {
    return false;
  }
  if (!in.Has(sizeof(float))) {
    error = "the scale is cut short";
    return false;
  }
  result.scale = in.Next<float>();
  if (!in.Has(sizeof(uint64_t))) {
    error = "the count of collapsed faces is cut short";
    return false;
  }
  result.collapsedFaces = in.Next<uint64_t>();
  return true;
}

}  // namespace

// After the tag, one byte tells which of two layouts follows. A failure carries the file and
// message alone, and result is dropped.
std::vector<uint8_t> EncodeImportReply(const Status& status, const ImportResult& result) {
  std::vector<uint8_t> out(kTag, kTag + sizeof kTag);
  if (!status.ok()) {
    out.push_back(kFailed);
    PutBytes(out, status.file);
    PutBytes(out, status.message);
    return out;
  }
  out.push_back(kSucceeded);
  PutBytes(out, result.model);
  PutBytes(out, result.skeleton);
  PutStrings(out, result.warnings);
  PutStrings(out, result.filesRead);
  uint8_t scale[sizeof(float)];
  // The float travels as its raw bits, so the parent gets exactly the same scale, with no rounding
  // through text.
  std::memcpy(scale, &result.scale, sizeof scale);
  out.insert(out.end(), scale, scale + sizeof scale);
  PutU64(out, result.collapsedFaces);
  return out;
}

bool DecodeImportReply(const std::vector<uint8_t>& bytes, Status& status, ImportResult& result, std::string& error) {
  status = {};
  result = {};
  ByteCursor in(bytes.data(), bytes.size());
  // The length test comes first so that memcmp has four bytes to read; the + 1 covers the kind
  // byte taken below.
  if (!in.Has(sizeof kTag + 1) || std::memcmp(bytes.data(), kTag, sizeof kTag) != 0) {
    error = "it does not start with the reply tag";
    return false;
  }
  in.Skip(sizeof kTag);
  const uint8_t kind = in.Next<uint8_t>();
  bool decoded = false;
  if (kind == kFailed) {
    decoded = TakeString(in, bytes.data(), "file name", status.file, error) &&
              TakeString(in, bytes.data(), "message", status.message, error);
    if (decoded && status.message.empty()) {
      error = "it reports a failure without a message";
      decoded = false;
    }
  } else if (kind == kSucceeded) {
    decoded = DecodeSuccess(in, bytes.data(), result, error);
  } else {
    error = "its kind " + std::to_string(kind) + " is neither success nor failure";
  }
  // Tested only after a successful decode, so that an earlier, more exact error is not
  // overwritten.
  if (decoded && in.Remaining() != 0) {
    error = std::to_string(in.Remaining()) + " bytes follow its end";
    decoded = false;
  }
  if (!decoded) {
    // Fields read before the error are thrown away, so the caller gets either a whole reply or
    // empty values.
    status = {};
    result = {};
  }
  return decoded;
}

}  // namespace stripconv
