#!/usr/bin/python3
"""A local stand-in for the receipts service's playground, on loopback.

usage: eet-standin.py PORT_FILE TLS_CERT TLS_KEY SIGN_CERT SIGN_KEY [PORT]

It speaks HTTPS with TLS_CERT/TLS_KEY and writes the chosen port to PORT_FILE
once it listens. Each POSTed receipt (a SOAP message signed with WS-Security)
is saved as PORT_FILE.request-N.xml and checked as the playground does: the
message signature over the body with the key of its BinarySecurityToken, the
signature code PKP over the receipt's data with that key, and the security
code BKP against PKP. A good receipt gets a
confirmation with a FIK, signed with SIGN_CERT/SIGN_KEY; a bad one gets an
error answer. Answers are one line, so nothing changes them on the way.
"""
import base64
import hashlib
import http.server
import os
import ssl
import sys
import uuid
from datetime import datetime, timezone

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from lxml import etree

SOAP = "http://schemas.xmlsoap.org/soap/envelope/"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
DS = "http://www.w3.org/2000/09/xmldsig#"
EXC = "http://www.w3.org/2001/10/xml-exc-c14n#"
EET = "http://fs.mfcr.cz/eet/schema/v3"
X509_TOKEN = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3"
BASE64_BINARY = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary"
NS = {"soap": SOAP, "wsse": WSSE, "wsu": WSU, "ds": DS, "ec": EXC, "eet": EET}


def canonical(element, prefixes=None):
    return etree.tostring(element, method="c14n", exclusive=True, with_comments=False,
                          inclusive_ns_prefixes=prefixes or None)


def prefix_list(element):
    found = element.find(".//ec:InclusiveNamespaces", NS) if element is not None else None
    return found.get("PrefixList", "").split() if found is not None else []


def now():
    return datetime.now(timezone.utc).astimezone().replace(microsecond=0).isoformat()


def check_request(doc):
    """The playground's checks; an error code and text, or None when the receipt is good."""
    token = doc.find(".//wsse:BinarySecurityToken", NS)
    info = doc.find(".//ds:SignedInfo", NS)
    value = doc.find(".//ds:SignatureValue", NS)
    body = doc.find(".//soap:Body", NS)
    if token is None or info is None or value is None or body is None:
        return 4, "Neplatny podpis SOAP zpravy"
    cert = x509.load_der_x509_certificate(base64.b64decode(token.text))
    reference = info.find("ds:Reference", NS)
    if reference.get("URI") != "#" + (body.get("{%s}Id" % WSU) or ""):
        return 4, "Neplatny podpis SOAP zpravy"
    body_digest = base64.b64encode(hashlib.sha256(canonical(body, prefix_list(reference))).digest()).decode()
    if body_digest != reference.findtext("ds:DigestValue", namespaces=NS).strip():
        return 4, "Neplatny podpis SOAP zpravy"
    try:
        cert.public_key().verify(base64.b64decode(value.text), canonical(info, prefix_list(info.find("ds:CanonicalizationMethod", NS))),
                                 padding.PKCS1v15(), hashes.SHA256())
    except Exception:
        return 4, "Neplatny podpis SOAP zpravy"
    pkp = doc.find(".//eet:pkp", NS)
    bkp = doc.find(".//eet:bkp", NS)
    if pkp is None or bkp is None:
        return 3, "XML zprava nevyhovela kontrole XML schematu"
    data = doc.find(".//eet:Data", NS)
    fields = "|".join(data.get(name, "") for name in
                      ("dic_popl", "id_provoz", "id_pokl", "porad_cis", "dat_trzby", "celk_trzba"))
    try:
        cert.public_key().verify(base64.b64decode(pkp.text), fields.encode(), padding.PKCS1v15(), hashes.SHA256())
    except Exception:
        return 5, "Neplatny podpisovy kod poplatnika (PKP)"
    sha1 = hashlib.sha1(base64.b64decode(pkp.text)).hexdigest().upper()
    if bkp.text.strip() != "-".join(sha1[i:i + 8] for i in range(0, 40, 8)):
        return 5, "Neplatny kontrolni bezpecnostni kod poplatnika (BKP)"
    return None


def signed_answer(request, sign_cert_der, sign_key):
    """A confirmation with a FIK, signed as the service signs its answers."""
    header = request.find(".//eet:Hlavicka", NS)
    bkp = request.findtext(".//eet:bkp", namespaces=NS).strip()
    fik = str(uuid.uuid4()) + "-ff"
    body_id = "Body-" + uuid.uuid4().hex
    text = (
        '<soapenv:Envelope xmlns:soapenv="%(soap)s"><soapenv:Header>'
        '<wsse:Security xmlns:wsse="%(wsse)s" xmlns:wsu="%(wsu)s" soapenv:mustUnderstand="1">'
        '<wsse:BinarySecurityToken EncodingType="%(b64)s" ValueType="%(x509)s" wsu:Id="X509-1">%(token)s</wsse:BinarySecurityToken>'
        '<ds:Signature xmlns:ds="%(ds)s" Id="SIG-1"><ds:SignedInfo>'
        '<ds:CanonicalizationMethod Algorithm="%(exc)s"><ec:InclusiveNamespaces xmlns:ec="%(exc)s" PrefixList="soapenv"/></ds:CanonicalizationMethod>'
        '<ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"/>'
        '<ds:Reference URI="#%(body_id)s"><ds:Transforms><ds:Transform Algorithm="%(exc)s">'
        '<ec:InclusiveNamespaces xmlns:ec="%(exc)s" PrefixList="eet"/></ds:Transform></ds:Transforms>'
        '<ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"/><ds:DigestValue></ds:DigestValue>'
        '</ds:Reference></ds:SignedInfo><ds:SignatureValue></ds:SignatureValue>'
        '<ds:KeyInfo Id="KI-1"><wsse:SecurityTokenReference wsu:Id="STR-1"><wsse:Reference URI="#X509-1" ValueType="%(x509)s"/>'
        '</wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature></wsse:Security></soapenv:Header>'
        '<soapenv:Body xmlns:wsu="%(wsu)s" wsu:Id="%(body_id)s"><eet:Odpoved xmlns:eet="%(eet)s">'
        '<eet:Hlavicka uuid_zpravy="%(uuid)s" bkp="%(bkp)s" dat_prij="%(now)s"/>'
        '<eet:Potvrzeni fik="%(fik)s" test="true"/></eet:Odpoved></soapenv:Body></soapenv:Envelope>'
    ) % {"soap": SOAP, "wsse": WSSE, "wsu": WSU, "ds": DS, "exc": EXC, "eet": EET, "b64": BASE64_BINARY,
         "x509": X509_TOKEN, "token": base64.b64encode(sign_cert_der).decode(), "body_id": body_id,
         "uuid": header.get("uuid_zpravy", ""), "bkp": bkp, "now": now(), "fik": fik}
    doc = etree.fromstring(text.encode())
    body = doc.find("soapenv:Body", {"soapenv": SOAP})
    info = doc.find(".//ds:SignedInfo", NS)
    reference = info.find("ds:Reference", NS)
    reference.find("ds:DigestValue", NS).text = base64.b64encode(
        hashlib.sha256(canonical(body, prefix_list(reference))).digest()).decode()
    signature = sign_key.sign(canonical(info, prefix_list(info.find("ds:CanonicalizationMethod", NS))),
                              padding.PKCS1v15(), hashes.SHA256())
    doc.find(".//ds:SignatureValue", NS).text = base64.b64encode(signature).decode()
    return b'<?xml version="1.0" encoding="UTF-8"?>' + etree.tostring(doc), fik


def error_answer(request, code, text):
    header = request.find(".//eet:Hlavicka", NS) if request is not None else None
    uuid_text = header.get("uuid_zpravy", "") if header is not None else ""
    return (
        '<?xml version="1.0" encoding="UTF-8"?><soapenv:Envelope xmlns:soapenv="%s"><soapenv:Body>'
        '<eet:Odpoved xmlns:eet="%s"><eet:Hlavicka uuid_zpravy="%s" dat_odmit="%s"/>'
        '<eet:Chyba kod="%d" test="true">%s</eet:Chyba></eet:Odpoved></soapenv:Body></soapenv:Envelope>'
        % (SOAP, EET, uuid_text, now(), code, text)).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    count = 0

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        Handler.count += 1
        with open("%s.request-%d.xml" % (sys.argv[1], Handler.count), "wb") as saved:
            saved.write(body)
        try:
            request = etree.fromstring(body, etree.XMLParser(resolve_entities=False, no_network=True))
        except etree.XMLSyntaxError:
            request = None
        failure = (3, "XML zprava nevyhovela kontrole XML schematu") if request is None else check_request(request)
        if failure:
            answer = error_answer(request, *failure)
        else:
            answer, fik = signed_answer(request, self.server.sign_cert_der, self.server.sign_key)
        self.send_response(200)
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


def main():
    port_file, tls_cert, tls_key, sign_cert, sign_key = sys.argv[1:6]
    port = int(sys.argv[6]) if len(sys.argv) > 6 else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    with open(sign_cert, "rb") as f:
        server.sign_cert_der = x509.load_pem_x509_certificate(f.read()).public_bytes(serialization.Encoding.DER)
    with open(sign_key, "rb") as f:
        server.sign_key = serialization.load_pem_private_key(f.read(), password=None)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls_cert, tls_key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
