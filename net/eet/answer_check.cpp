/*
 * Checks a signed answer of the receipts service, returning the first failing AnswerCode, or 0
 * once all checks pass. check_answer parses the XML and takes the RSA certificate from
 * BinarySecurityToken. It applies that key to SignatureValue, and signed_hash unpacks the
 * resulting PKCS#1 v1.5 block so its hash can be compared with SHA-256 of the canonical
 * SignedInfo. It then ties the signed Reference to the Body by its Id and matches the body's
 * Base64 SHA-256 against DigestValue. The certificate chain is tested last.
 */
#include "net/eet/answer_check.h"

#include "net/eet/xml_document.h"
#include "platform/crypto/keys.h"

namespace tarvo::eet {
namespace {

// DER of the SHA-256 DigestInfo that precedes the hash in a PKCS#1 v1.5 block.
constexpr std::string_view kSha256Prefix("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19);

// Trailing blanks are popped in place, then leading ones cut with substr; an all-blank string
// gives an empty one.
std::string trimmed(std::string s) {
    while (!s.empty() && std::string_view(" \t\r\n").find(s.back()) != std::string_view::npos) s.pop_back();
    std::size_t at = s.find_first_not_of(" \t\r\n");
    return at == std::string::npos ? std::string() : s.substr(at);
}

// The PrefixList of the InclusiveNamespaces element inside `within`.
std::vector<std::string> inclusive_prefixes(const XmlDocument& doc, XmlDocument::Node within) {
    std::vector<std::string> out;
    if (!within) return out;
    XmlDocument::Node ns = doc.find("InclusiveNamespaces", within);
    if (!ns) return out;
    std::string list = doc.attribute(ns, "PrefixList").value_or("");
    for (std::size_t at = 0; at < list.size();) {
        std::size_t end = list.find(' ', at);
        if (end == std::string::npos) end = list.size();
        // Doubled spaces give empty pieces, which are skipped, so "ds  soap" yields ds and soap.
        if (end > at) out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The hash a PKCS#1 v1.5 SHA-256 block carries: 00 01 FF..FF 00 DigestInfo.
int signed_hash(const crypto::Bytes& block, std::size_t key_size, std::string* hash) {
    if (block.size() > key_size) return kBlockTooLong;
    std::size_t i = 0;
    // The raw RSA result may keep or lose its leading zero byte: with a 256-byte key, a 256-byte
    // block starts 00 01 FF, a 255-byte one starts 01 FF.
    if (block.size() == key_size && block[i] == '\0') ++i;
    if (i + 1 >= block.size() || block[i] != '\x01' || block[i + 1] != '\xFF') return kBadBlock;
    ++i;
    while (i < block.size() && block[i] == '\xFF') ++i;
    if (i >= block.size() || block[i] != '\0') return kBadBlock;
    std::string_view rest(block.data() + i + 1, block.size() - i - 1);
    // After the zero separator exactly 51 bytes must remain: the 19-byte prefix and a 32-byte
    // hash.
    if (rest.size() != kSha256Prefix.size() + 32 || rest.substr(0, kSha256Prefix.size()) != kSha256Prefix) return kBadBlock;
    *hash = std::string(rest.substr(kSha256Prefix.size()));
    return kAnswerValid;
}

}  // namespace

int check_answer(std::string_view answer, const std::string& roots_pem) {
    std::optional<XmlDocument> parsed = XmlDocument::parse(answer);
    if (!parsed) return kNoToken;
    const XmlDocument& doc = *parsed;

    XmlDocument::Node token = doc.find("BinarySecurityToken");
    if (!token) return kNoToken;
    std::optional<crypto::Bytes> der = crypto::base64_decode(doc.text(token));
    std::optional<crypto::Certificate> cert = der ? crypto::Certificate::parse(*der) : std::nullopt;
    if (!cert || !cert->has_rsa_key()) return kNoKeyOrSignedInfo;

    XmlDocument::Node value = doc.find("SignatureValue");
    if (!value) return kNoSignatureValue;
    std::optional<crypto::Bytes> signature = crypto::base64_decode(doc.text(value));
    if (!signature) return kRsaFailed;
    std::size_t key_size = cert->rsa_size();
    // A signature longer than the modulus is rejected before any RSA step.
    if (signature->size() > key_size) return kSignatureTooLong;

    XmlDocument::Node info = doc.find("SignedInfo");
    if (!info) return kNoKeyOrSignedInfo;
    std::optional<crypto::Bytes> block = cert->rsa_public_raw(*signature);
    if (!block) return kRsaFailed;
    std::string hash;
    // Any nonzero code from signed_hash ends the check with that code.
    if (int code = signed_hash(*block, key_size, &hash)) return code;
    // SignedInfo is canonicalised with the prefixes its CanonicalizationMethod lists; an empty
    // result counts as changed.
    std::string signed_info = doc.canonical(info, inclusive_prefixes(doc, doc.find("CanonicalizationMethod", info)));
    if (signed_info.empty() || crypto::digest_named("sha256", signed_info) != hash) return kSignedInfoChanged;

    XmlDocument::Node body = doc.find("Body");
    XmlDocument::Node header = body ? doc.find("Hlavicka", body) : nullptr;
    if (!header || !doc.attribute(header, "bkp")) return kNoHeader;
    if (!body) return kNoBody;
    if (!doc.find("Odpoved", body)) return kNoAnswer;
    XmlDocument::Node reference = doc.find("Reference", info);
    XmlDocument::Node digest = reference ? doc.find("DigestValue", reference) : nullptr;
    if (!digest) return kNoDigest;
    // The signed reference must name this body, so a valid signature over
    // some other element cannot vouch for it.
    std::optional<std::string> uri = doc.attribute(reference, "URI");
    std::optional<std::string> id = doc.attribute(body, "Id");
    // The URI must be "#" plus the body's Id (Id "B1" needs "#B1"), and that Id must resolve to
    // this same body node.
    if (!uri || !id || *uri != "#" + *id || doc.find_by_id(*id) != body) return kBodyChanged;
    std::string canonical_body = doc.canonical(body, inclusive_prefixes(doc, doc.find("Transforms", reference)));
    // DigestValue text is trimmed first, so blanks or line ends around it do not fail the
    // comparison.
    if (canonical_body.empty() ||
        crypto::base64_encode(crypto::digest_named("sha256", canonical_body)) != trimmed(doc.text(digest)))
        return kBodyChanged;

    // An answer signed and digested correctly by a signer outside the roots gets 30.
    if (!cert->chains_to(roots_pem)) return kUntrustedSigner;
    return kAnswerValid;
}

}  // namespace tarvo::eet
