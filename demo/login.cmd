<* The sample application: a greeting screen, one question, a result file,
   and the batch job on sample business data (davka.cmd). *>
"Tarvo - ukazkova aplikace"
"-------------------------"
.es
.asks jmeno Vase jmeno
.ask zapsat Zapsat prihlaseni do souboru vysledek.txt
.ift zapsat
.begin
.open #1 vysledek.txt
.data #1 Prihlasen: 'jmeno'
.close #1
"Zapsano do vysledek.txt"
.end
.else
.begin
"Nic nezapsano"
.end
.ask davka Spustit davku: faktury a zakaznici, souhrn podle mest do prehled.lst
.ift davka
.begin
davka
.end
