<* Customers in the record editor: the form zakaznik.rvf over the
   customers' relation adresar.rda (made here the first time), limited to
   the customers of one town by the local condition; F4 builds another
   condition, F3 adds a customer, F2 writes, Esc ends. *>
.testfile adresar.rda
.if($exstat != 0) .goto editace
_openw a (CISLO(dd:6), JMENO(re:16), MESTO(re:12)) adresar.rda
.setn a.cislo = 1
.sets a.jmeno = "Nov¡k"
.sets a.mesto = "Praha"
_write a 0
.setn a.cislo = 2
.sets a.jmeno = "Svobodov¡"
.sets a.mesto = "Brno"
_write a 0
.setn a.cislo = 3
.sets a.jmeno = "Dvo“¡k"
.sets a.mesto = "PlzeŒ"
_write a 0
.setn a.cislo = 4
.sets a.jmeno = "„ern¡"
.sets a.mesto = "Brno"
_write a 0
.setn a.cislo = 5
.sets a.jmeno = "Proch¡zka"
.sets a.mesto = "Ostrava"
_write a 0
.setn a.cislo = 6
.sets a.jmeno = "Ku√erov¡"
.sets a.mesto = "Brno"
_write a 0
_close a
.editace:
%vst
zakaznik

MESTO == "Brno"
%
