<* The sample application "Faktury": a title screen drawn with windows and
   colours, a main menu bar, the batch job (davka.cmd) started from it with
   its progress in a window, and the report shown in a framed window.
   Colours are attribute numbers 40-49, set here; rows and columns count
   from 0 inside the current window. *>
.es
<* F1 shows the help of the screens (napoveda.cmd). *>
.testfile napoveda.cmd
.if($exstat != 0) napoveda
.setwtext "Faktury - ukÁzkovÁ aplikace Tarvo"
.set_attr 40,7,1
.set_attr 41,0,3
.set_attr 42,0,7
.set_attr 43,4,7
.set_attr 44,15,1
.set_attr 45,14,1
.set_attr 46,0,3
.set_attr 47,4,3
.set_attr 48,15,2
.sets jmeno = "(nepÒihlÁÓen)"
.gosub obrazovka
.winmenu
Soubor
  PÒihlÁsit~ZadÁ jm×no a heslo uÚivatele, prihlaseni
  Konec~UkonÃÉ aplikaci, konec
DÁvka
  Spustit dÁvku~VytvoÒÉ data a seÃte velk× faktury podle mÅst, davka
PÒehled
  Podle mÅst~UkÁÚe poslednÉ pÒehled velkÙch faktur, prehled
  Faktury v mÒÉÚce~Faktury nad 2000 KÃ v mÒÉÚce s uloÚenÙm rozvrÚenÉm, mrizka
ZÁkaznÉci
  ZÁkaznÉci v BrnÅ~FormulÁÒ zÁkaznÉkÊ jednoho mÅsta, zakaznici
  NovÁ faktura~ZÁpis faktury; zÁpornÁ ÃÁstka se nezapÉÓe, faktura
  AdresÁÒ v tabulce~ZÁkaznÉci vedle sebe ve formulÁÒi procedury, tabulka
NÁstroje
  Upravit proceduru~OtevÒe dÁvku davka.cmd v editoru, editace
  PÒehled v tiskov×m preview~PÒehled velkÙch faktur po strÁnkÁch; T jej vytiskne, nahled
  Graf podle mÅst~SouÃty velkÙch faktur podle mÅst jako sloupcovÙ graf, graf
$
.rep
.waitwinmenu volba
.if(volba == "konec") .break
.if(volba == "prihlaseni") .gosub prihlaseni
.if(volba == "davka") .gosub spustdavku
.if(volba == "prehled") .gosub ukazprehled
.if(volba == "mrizka") mrizka
.if(volba == "zakaznici") zakaznik
.if(volba == "faktura") zakfakt
.if(volba == "tabulka") procforms_tabulka
.if(volba == "editace") editace
.if(volba == "nahled") prehled_nahled
.if(volba == "graf") graf
.end_do
.dwinmenu
<* The last report stays on the screen as the run ends: a run without a
   window prints that screen. *>
.testfile prehled.lst
.if($exstat != 0) .gosub oknoprehledu
bye

<* The title screen: a shaded desktop, a title row, a status row and the
   application's window in the middle, which `.putwin` leaves on the screen
   as a part of it (the windows opened later give it back when they close). *>
.obrazovka:
cls(40)
.winsize(vyska,sirka)
.line_char 2
.sets vzor = "--------------------------------------------------------------------------------"
.setn r = 1
.do(r < vyska - 1)
.xyx r,0,vzor
.inc r
.end_do
.line_char 0
.xyzl 0,0,41,80,"  Faktury                                                     Tarvo pro Linux"
.gosub stav
.setshadow 1
.okno(1,4,12,16,67,42,2,"Faktury a zÁkaznÉci")
.opnwin(1)
.xyz 1,13,43,"UkÁzkovÁ aplikace syst×mu Tarvo"
.xyx 2,13,"0000000000000000000000000000000"
.xy 4,3,"DÁvka vytvoÒÉ 256 zÁkaznÉkÊ v pÅti mÅstech a"
.xy 5,3,"4096 faktur, setÒÉdÉ je, vybere velk× faktury,"
.xy 6,3,"spojÉ je se zÁkaznÉky a seÃte je podle mÅst."
.xy 8,3,"Zvolte v nabÉdce nahoÒe, co se mÁ stÁt:"
.xyz 9,5,43,"DÁvka"
.xy 9,12,"- spustÉ dÁvku,"
.xyz 10,5,43,"PÒehled"
.xy 10,14,"- ukÁÚe pÒehled podle mÅst."
.putwin
.return

<* The status row at the bottom of the screen. *>
.stav:
.xyzl vyska - 1,0,46,80,"  UÚivatel: 'jmeno'"
.xyz vyska - 1,50,47,"Enter"
.xyz vyska - 1,56,46,"potvrdÉ   "
.xyz vyska - 1,66,47,"Esc"
.xyz vyska - 1,70,46,"zpÅt"
.return

<* Name and password in a small window; the password is shown as asterisks
   and kept nowhere. *>
.prihlaseni:
.okno(2,8,20,14,60,44,1,"PÒihlÁÓenÉ")
.opnwin(2)
.xyz 1,2,45,"Jm×no:"
.sets jmeno = ""
.asks(1,10,jmeno,24)
.password heslo,"  Heslo"
.clswin(2)
.gosub stav
.return

<* The batch job with its progress in a window, then the report. *>
.spustdavku:
.okno(3,3,6,20,73,44,1,"DÁvka bÅÚÉ")
.opnwin(3)
.subwin(0,1,15,64)
davka
.win("")
.win("Hotovo. PÒehled ukÁÚete klÁvesou Enter.")
.putwin
.win2("Enter - pÒehled")
.wait
.clswin(3)
.gosub ukazprehled
.return

<* The report in a framed window, line by line from prehled.lst. *>
.ukazprehled:
.testfile prehled.lst
.if($exstat == 0)
.begin
.messagebox "PÒehled","PÒehled zatÉm nenÉ: nejdÒÉv spusÔte dÁvku.",2
.return
.end
.gosub oknoprehledu
.win2("Enter - zpÅt")
.wait
.clswin(4)
.return

<* The report's framed window, filled line by line from prehled.lst and left open. *>
.oknoprehledu:
.okno(4,2,8,21,71,42,2,"PÒehled velkÙch faktur podle mÅst")
.opnwin(4)
.openr #1 prehled.lst
.rep
.read #1 radek
.if($eof) .break
.win(radek)
.end_do
.close #1
.return
