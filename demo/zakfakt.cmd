<* A new invoice in the record editor: the form zakaznik_faktura.rvf over
   the invoices' relation doklady.rda (made here the first time) starts
   with a new record; its write condition refuses a negative amount. *>
.testfile doklady.rda
.if($exstat != 0) .goto zapis
_openw f (CISLO(dd:6), ZAKAZNIK(dd:6), CASTKA(dd:9:2)) doklady.rda
.setn f.cislo = 1
.setn f.zakaznik = 2
.setn f.castka = 1250.50
_write f 0
_close f
.zapis:
%vst
zakaznik_faktura
nu.
%
