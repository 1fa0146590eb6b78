#pragma once
// The cipher of enciphered data files: a ChaCha20 key stream addressed by
// the byte offset inside the file, keyed by SHA-256 of the run's key and the
// file's salt, so records, the stored structure and memos are enciphered
// and deciphered in place, each on its own, by the same operation.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarvo::rel {

class RecordCipher {
public:
    RecordCipher(std::string_view key, std::uint16_t salt);
    ~RecordCipher();
    RecordCipher(const RecordCipher&) = delete;
    RecordCipher& operator=(const RecordCipher&) = delete;

    // XORs the key stream at file offset `offset` into data (both ways).
    void apply(std::uint8_t* data, std::size_t n, std::uint64_t offset);

private:
    std::uint8_t key_[32];
    void* ctx_;
};

}  // namespace tarvo::rel
