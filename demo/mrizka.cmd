<* The invoices in the grid browser with the layout saved beside them,
   faktura.grd: Czech headings, the amount summed when the grid is printed,
   a condition on the amount (over 2000) and the amount sorted descending.
   The batch job (davka.cmd) makes faktura.rda; before it there is nothing
   to show. *>
.es
.testfile faktura.rda
.if($exstat != 0) .begin
%grd
faktura.rda
%
.end
.if($exstat == 0) .messagebox "Faktury","NejdÒÉv spusÔte dÁvku.",1,1
