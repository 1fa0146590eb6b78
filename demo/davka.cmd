<* Batch job on sample business data: 256 customers in 5 towns and 4096
   invoices are generated, sorted, restricted to the large invoices, joined
   with their customers, summed per town and written as a report to
   prehled.lst, which is then listed on the screen. *>
.es
"D¡vka: vytv¡“…m uk¡zkov¡ data"
<* Run again in the same directory, the job starts from nothing: `_openw`
   keeps the records of an existing file, so the files of an earlier run go first. *>
.testfile mesta.rda
.if($exstat != 0) del mesta.rda
.testfile m2.rda
.if($exstat != 0) del m2.rda
.testfile m3.rda
.if($exstat != 0) del m3.rda
.testfile m4.rda
.if($exstat != 0) del m4.rda
.testfile m5.rda
.if($exstat != 0) del m5.rda
.testfile zakaznik.rda
.if($exstat != 0) del zakaznik.rda
.testfile faktura.rda
.if($exstat != 0) del faktura.rda
.testfile kopiez.rda
.if($exstat != 0) del kopiez.rda
.testfile kopief.rda
.if($exstat != 0) del kopief.rda
.testfile velke.rda
.if($exstat != 0) del velke.rda
.testfile spojene.rda
.if($exstat != 0) del spojene.rda
.testfile souhrn.rda
.if($exstat != 0) del souhrn.rda
.testfile prehled.lst
.if($exstat != 0) del prehled.lst
<* Towns: one empty record copied with a block per town, then joined into one file. *>
_openw m (KOD(dd:2), MESTO(re:12)) mesta.rda
_null m
_write m 0
_close m
%zuz
mesta.rda
m2.rda

KOD = 2 MESTO = "Brno"
%
%zuz
mesta.rda
m3.rda

KOD = 3 MESTO = "Ostrava"
%
%zuz
mesta.rda
m4.rda

KOD = 4 MESTO = "PlzeŒ"
%
%zuz
mesta.rda
m5.rda

KOD = 5 MESTO = "Olomouc"
%
%ari
mesta.rda
KOD = 1 MESTO = "Praha"
%
%sje
(KOD(dd:2), MESTO(re:12))
mesta.rda
m2.rda
m3.rda
m4.rda
m5.rda

%
"D¡vka: 5 m≈st"
<* Customers 1-256 and invoices 1-4096: a record with number 0 doubled by
   copies whose numbers are raised by the count so far. *>
_openw z (CISLO(dd:6), JMENO(re:16), KOD(dd:2)) zakaznik.rda
_null z
_write z 0
_close z
_openw f (CISLO(dd:6), ZAKAZNIK(dd:6), CASTKA(dd:9:2), MESIC(dd:2)) faktura.rda
_null f
_write f 0
_close f
.setn p = 1
.do(p < 4096)
.if(p < 256)
.begin
%zuz
zakaznik.rda
kopiez.rda

CISLO = CISLO + 'p'
%
%sje
(CISLO(dd:6), JMENO(re:16), KOD(dd:2))
zakaznik.rda
kopiez.rda

%
.end
%zuz
faktura.rda
kopief.rda

CISLO = CISLO + 'p'
%
%sje
(CISLO(dd:6), ZAKAZNIK(dd:6), CASTKA(dd:9:2), MESIC(dd:2))
faktura.rda
kopief.rda

%
.setn p = p * 2
.end_do
"D¡vka: 256 z¡kazn…k  a 4096 faktur"
%ari
zakaznik.rda
CISLO = CISLO + 1 KOD = zb(CISLO, 5) + 1 JMENO = "Zakaznik " + prnt(CISLO, 0, "")
%
<* An answer line holds at most 90 characters: the block goes in two passes. *>
%ari
faktura.rda
CISLO = CISLO + 1 ZAKAZNIK = zb(CISLO * 37, 256) + 1
%
%ari
faktura.rda
CASTKA = zb(CISLO * 521, 50000) / 10 MESIC = zb(CISLO, 12) + 1
%
"D¡vka: t“…d≈n…, vŸb≈r, spojen… a souhrn"
%tri
faktura.rda
ZAKAZNIK,CISLO
%
"D¡vka: faktury set“…d≈ny"
<* The large invoices, from 1000 up. *>
%zuz
faktura.rda
velke.rda
CASTKA >= 1000
%
"D¡vka: velk◊ faktury vybr¡ny"
<* Each large invoice extended by its customer's name and town. *>
%spo
velke.rda
zakaznik.rda
(ZAKAZNIK(dd:6), JMENO(re:16), KOD(dd:2), CASTKA(dd:9:2)) spojene.rda
ZAKAZNIK!
CISLO
%
"D¡vka: spojeno se z¡kazn…ky"
%tri
spojene.rda
KOD
%
<* Per town: the number of large invoices and their sum. *>
%sum
spojene.rda
(KOD(dd:2), POCET(dd:6), CASTKA(dd:11:2)) souhrn.rda
KOD
CASTKA
!
POCET
%
"D¡vka: souhrn podle m≈st"
<* The report: towns by name from the joined town file, with totals. *>
%opt
ok:2. prehled.lst
60
souhrn.rda>
mesta.rda
KOD
KOD


MESTO
M≈sto
POCET+
Po√et faktur
CASTKA+
„¡stka v K√
en
Velk◊ faktury podle m≈st
%
%lst
prehled.lst
%
prehled_pdf
prehled_html
<* Customers sent by a partner as a CSV file in Windows 1250 (zakaznici.csv),
   imported into novi.rda when the file is there. *>
.testfile zakaznici.csv
.if($exstat != 0)
.begin
%csv
q5:61.
zakaznici.csv
novi.rda


%
"D¡vka: z¡kazn…ci z CSV v novi.rda"
.end
"D¡vka hotova: prehled.lst"
