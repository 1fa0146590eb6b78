<* The report of the batch job as an HTML page (prehled.htm, UTF-8) and an
   XML document (prehled.xml, UTF-8) for a web browser and a partner's
   program, and its listing prehled.lst as an RTF document (prehled.rtf)
   for a word processor. Called by davka.cmd. *>
%opt
ht:12. prehled.htm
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
%opt
xm:2. prehled.xml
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
.reportrtf prehled.lst,prehled.rtf
