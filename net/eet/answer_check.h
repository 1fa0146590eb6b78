#pragma once
// The check of the receipts service's signed answer: the signature over the
// signed information with the key of the answer's security token, the digest
// of the body it names, and the token's certificate chained to a trusted
// root. The result is one number (0: valid).
#include <string>
#include <string_view>

namespace tarvo::eet {

enum AnswerCode {
    kAnswerValid = 0,
    kNoToken = 1,
    kNoSignatureValue = 2,
    kNoKeyOrSignedInfo = 3,
    kSignedInfoChanged = 4,
    kSignatureTooLong = 7,
    kRsaFailed = 9,
    kBlockTooLong = 10,
    kBadBlock = 11,
    kNoHeader = 20,
    kNoBody = 21,
    kNoAnswer = 22,
    kNoDigest = 23,
    kBodyChanged = 24,
    kUntrustedSigner = 30,  // signature and digest valid, but the signer does not chain to a trusted root
};

// `roots_pem`: the trusted roots (PEM text); empty: the system's roots.
int check_answer(std::string_view answer, const std::string& roots_pem);

}  // namespace tarvo::eet
