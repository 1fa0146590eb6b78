<* Customers in a procedure form with a record table: the window is cut
   into bands of 18 columns side by side, one customer each; the first band
   is the form's own and holds the headings. Enter goes from JMENO to MESTO
   and on to the next customer, the changed one written first; Esc ends.
   Typing a letter replaces a field's value, Insert edits it. Closing the
   window ends the field with the key BYE (992), what was typed kept: the
   table then asks whether to write the changed customer and ends. *>
.es
.testfile adresar.rda
.if($exstat == 0) .goto konec
.okno(5,4,2,13,77,42,2,"Adres¡“ v tabulce")
.opnwin(5)
_openrw a adresar.rda
.cf a,18,1
.br 1
.br 0,1
.xy 1,1,"Jm◊no"
.xy 3,1,"M≈sto"
.bi
.vsna 1 2 a.JMENO 16
.vsna 1 4 a.MESTO 12
.bp
.lr
.if($strlen == 27) .goto zavrit
.if($strlen == 992) .goto zavreno
.if($eof)
.begin
.if(a.CISLO == 0) _write a 0 .else _write a -1
.end
.bf
.at 1
.bp
.zavreno:
.if($eof)
.begin
.messagebox "Adres¡“ v tabulce","Zapsat zm≈ny?",3,4
.if($strlen == 6)
.begin
.if(a.CISLO == 0) _write a 0 .else _write a -1
.end
.end
.zavrit:
.ef
_close a
.clswin(5)
.konec:
