<* The report of the batch job (prehled.lst) in the print preview: PgUp and
   PgDn page, the arrows scroll, T prints it on the current printer, Esc goes
   back. Before the batch job there is nothing to show. *>
.testfile prehled.lst
.if($exstat != 0) .begin
%lst
fo:60. preview
prehled.lst
%
.end
.if($exstat == 0) .messagebox "PÒehled","PÒehled zatÉm nenÉ: nejdÒÉv spusÔte dÁvku.",1,1
