<* The report of the batch job by mail: prehled.lst and prehled.pdf go to the
   management with a copy to the accountant, through the mail server named
   in posta.srv (one line "name:port"; scripts/demo-mail.sh writes it for a
   server of its own on loopback). The batch job runs first when there is no
   report yet. The messages are in posta.lst, their text in posta.txt. *>
.es
.testfile prehled.pdf
.if($exstat == 0) davka
.sets server = "127.0.0.1:25"
.testfile posta.srv
.if($exstat != 0)
.begin
.openr #1 posta.srv
.read #1 server
.close #1
.end
"Po”ta: odes…l¡m p“ehled na 'server'"
.direct_mail "Faktury - ’√t¡rna",faktury@example.cz,'server',,,posta.lst,0
.if($strlen == 1) "Po”ta: p“ehled odesl¡n ('$exstat' zpr¡va)"
.if($strlen != 1) "Po”ta: odesl¡n… se nepovedlo, d vod je v mail000.err"
