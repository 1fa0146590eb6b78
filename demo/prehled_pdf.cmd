<* The report of the batch job as a PDF document too, prehled.pdf: the towns
   with the number and the sum of their large invoices in a framed table with
   Czech texts. The table is listed to souhrn.lst by `opt`, framed line by line
   into prehled.txt and that is listed to the PDF file. Called by davka.cmd. *>
.testfile prehled.pdf
.if($exstat != 0) del prehled.pdf
.testfile souhrn.lst
.if($exstat != 0) del souhrn.lst
%opt
ok:0. souhrn.lst
60
souhrn.rda>
mesta.rda
KOD
KOD


MESTO
MÅsto
POCET+
PoÃet faktur
CASTKA+
ãÁstka v KÃ
en
Velk× faktury podle mÅst
%
.open #2 prehled.txt
.datax #2 
.datax #2 VELK÷ FAKTURY PODLE MåST
.datax #2 
.datax #2 Faktury od 1 000 KÃ vÙÓe, seÃten× podle mÅsta zÁkaznÉka.
.datax #2 
.datax #2 ‹‹‹‹‹‹‹‹‹‹‹‹‹‹—‹‹‹‹‹‹‹‹‹‹‹‹‹‹—‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹
.openr #1 souhrn.lst
.setn n = 0
.rep
.read #1 radek
.if($eof) .break
.inc n
.if(n < 3) .continue
.sets z = radek[1:3]
.if(z == "---")
.begin
.if(n > 4) .datax #2    €€€€€€€€€€€€€€†€€€€€€€€€€€€€€†€€€€€€€€€€€€€€€€€¢
.if(n == 4) .datax #2   ‹‹‹‹‹‹‹‹‹‹‹‹‹‹š‹‹‹‹‹‹‹‹‹‹‹‹‹‹š‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹’
.continue
.end
.sets r = "Œ " + radek[1:12] + "  " + radek[14:25] + "  " + radek[27:41] + " Œ"
.datax #2 'r'
.end_do
.close #1
.datax #2 “‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹‹•
.close #2
%lst
fo:0. prehled.pdf
prehled.txt
%
