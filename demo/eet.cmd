<* Elektronick¡ evidence tr⁄eb: jedna uk¡zkov¡ ’√tenka odeslan¡ slu⁄b≈ EET.
   Certifik¡t poplatn…ka (PKCS#12) se p“evede na kl…√ PEM chr¡n≈nŸ heslem,
   z ’daj  ’√tenky se spo√…taj… bezpe√nostn… kœdy PKP a BKP, zpr¡va SOAP se
   podep…”e (WS-Security, vŸhradn… kanonickŸ tvar XML) a ode”le p“es HTTPS;
   podepsan¡ odpov≈ƒ slu⁄by se ov≈“… a vyp…”e se FIK.
   Adresa slu⁄by je v souboru eet.adr (konfigurace aplikace), hesla jsou
   ulo⁄en¡ tajemstv… u⁄ivatele (.secret), nikoli text procedury. *>
.es
"EET: registrace uk¡zkov◊ ’√tenky"
.openr #1 eet.adr
.read #1 adresa
.close #1
.secret eet_p12,heslo12
.if($strlen == 0) .password heslo12,Heslo certifik¡tu
.secret eet_pem,heslopem
.if($strlen == 0) .password heslopem,Nov◊ heslo kl…√e
.pkcs12_pem poplatnik.p12,""+heslo12,""+heslopem,poplatnik.pem
.crypt_key509 poplatnik.pem,cert
<* ıdaje ’√tenky; √as tr⁄by a identifik¡tor zpr¡vy d¡v¡ funkce eett. *>
.sets dic = "CZ00000019"
.sets provoz = "273"
.sets pokl = "/5546/RO24"
.sets porad = "0/6460/ZQ42"
.sets castka = "34113.00"
.sets cas = eett(0)
.sets uuid = eett(-1)
<* PKP: podpis “et≈zce ’daj  kl…√em poplatn…ka, BKP: SHA-1 z PKP ve skupin¡ch po osmi. *>
.open #1 pkp.txt
.datax #1 'dic'|'provoz'|'pokl'|'porad'|'cas'|'castka'
.close #1
.crypt_decode pkp.txt,pkp.dat,lines
.dgst poplatnik.pem,""+heslopem,pkp.dat,pkp
.open #1 pkp.b64
.datax #1 'pkp'
.close #1
.crypt_decode pkp.b64,pkp.bin
.crypt_hash sha1,pkp.bin,h
.sets bkp = cu(h,1,8) + "-" + cu(h,9,8) + "-" + cu(h,17,8) + "-" + cu(h,25,8) + "-" + cu(h,33,8)
"PKP: 'pkp[1:40]'..."
"BKP: 'bkp'"
<* T≈lo zpr¡vy rovnou ve vŸhradn…m kanonick◊m tvaru: z n≈j je otisk DigestValue. *>
.open #1 telo.xml
.datax #1 <soap:Body xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd" wsu:Id="Body-1">
.datax #1 <Trzba xmlns="http://fs.mfcr.cz/eet/schema/v3"><Hlavicka dat_odesl="'cas'" prvni_zaslani="true" uuid_zpravy="'uuid'"></Hlavicka>
.datax #1 <Data celk_trzba="'castka'" dat_trzby="'cas'" dic_popl="'dic'" id_pokl="'pokl'" id_provoz="'provoz'" porad_cis="'porad'" rezim="0"></Data>
.datax #1 <KontrolniKody><pkp cipher="RSA2048" digest="SHA256" encoding="base64">'pkp'</pkp><bkp digest="SHA1" encoding="base16">'bkp'</bkp></KontrolniKody>
.datax #1 </Trzba></soap:Body>
.close #1
.crypt_decode telo.xml,telo.c14n,lines
.crypt_hash sha256,telo.c14n,otisk,base64
<* Podepisovan◊ ’daje, tak◊ v kanonick◊m tvaru; jejich podpis je SignatureValue. *>
.open #1 udaje.xml
.datax #1 <ds:SignedInfo xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"></ds:CanonicalizationMethod>
.datax #1 <ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"></ds:SignatureMethod><ds:Reference URI="#Body-1">
.datax #1 <ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"></ds:Transform></ds:Transforms>
.datax #1 <ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"></ds:DigestMethod><ds:DigestValue>'otisk'</ds:DigestValue></ds:Reference></ds:SignedInfo>
.close #1
.crypt_decode udaje.xml,udaje.c14n,lines
.dgst poplatnik.pem,""+heslopem,udaje.c14n,podpis
<* Cel¡ zpr¡va: hlavi√ka WS-Security s certifik¡tem a podpisem, pak t≈lo. *>
.open #1 zprava.xml
.datax #1 <soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Header>
.datax #1 <wsse:Security xmlns:wsse="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd" xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd" soap:mustUnderstand="1">
.datax #1 <wsse:BinarySecurityToken EncodingType="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary" ValueType="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3" wsu:Id="X509-1">'cert'</wsse:BinarySecurityToken>
.datax #1 <ds:Signature xmlns:ds="http://www.w3.org/2000/09/xmldsig#" Id="SIG-1">
.datax #1 <ds:SignedInfo xmlns:ds="http://www.w3.org/2000/09/xmldsig#"><ds:CanonicalizationMethod Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"></ds:CanonicalizationMethod>
.datax #1 <ds:SignatureMethod Algorithm="http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"></ds:SignatureMethod><ds:Reference URI="#Body-1">
.datax #1 <ds:Transforms><ds:Transform Algorithm="http://www.w3.org/2001/10/xml-exc-c14n#"></ds:Transform></ds:Transforms>
.datax #1 <ds:DigestMethod Algorithm="http://www.w3.org/2001/04/xmlenc#sha256"></ds:DigestMethod><ds:DigestValue>'otisk'</ds:DigestValue></ds:Reference></ds:SignedInfo>
.datax #1 <ds:SignatureValue>'podpis'</ds:SignatureValue><ds:KeyInfo Id="KI-1"><wsse:SecurityTokenReference wsu:Id="STR-1">
.datax #1 <wsse:Reference URI="#X509-1" ValueType="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3"/></wsse:SecurityTokenReference></ds:KeyInfo>
.datax #1 </ds:Signature></wsse:Security></soap:Header>
.datax #1 <soap:Body xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/" xmlns:wsu="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd" wsu:Id="Body-1">
.datax #1 <Trzba xmlns="http://fs.mfcr.cz/eet/schema/v3"><Hlavicka dat_odesl="'cas'" prvni_zaslani="true" uuid_zpravy="'uuid'"></Hlavicka>
.datax #1 <Data celk_trzba="'castka'" dat_trzby="'cas'" dic_popl="'dic'" id_pokl="'pokl'" id_provoz="'provoz'" porad_cis="'porad'" rezim="0"></Data>
.datax #1 <KontrolniKody><pkp cipher="RSA2048" digest="SHA256" encoding="base64">'pkp'</pkp><bkp digest="SHA1" encoding="base16">'bkp'</bkp></KontrolniKody>
.datax #1 </Trzba></soap:Body></soap:Envelope>
.close #1
"Odes…l¡m ’√tenku na 'adresa'"
.readhttps 'adresa',/eet/services/EETServiceSOAP/v3 #zprava.xml,odpoved.xml
.verify odpoved.xml,koren.pem
.setn kod = $strlen
"Ov≈“en… podepsan◊ odpov≈di: kœd 'kod'"
.openr #1 odpoved.xml
.read #1 odp
.close #1
.setn p = t1(odp,"fik=")
.sets fik = ""
.if(p > 0) .sets fik = cu(odp,p+5,39)
.if(kod == 0) "FIK: 'fik'"
.if(kod != 0) "Odpov≈ƒ slu⁄by nebyla ov≈“ena."
