<* The batch job's totals per town as a bar chart drawn by the graphics
   statements, beside the application's logo read from a picture file
   (logo_graf.bmp). The totals come from souhrn.rda, the towns' names from
   mesta.rda; before the batch job there is nothing to draw. The screen runs
   in a text mode: `.enable graphics` lets the statements draw into its pixels. *>
.es
.testfile souhrn.rda
.if($exstat == 0)
.begin
.messagebox "Graf","Graf zat…m nen…: nejd“…v spus‘te d¡vku.",2
.exit
.end
.enable graphics
.okno(5,3,6,21,73,42,2,"Velk◊ faktury podle m≈st")
.opnwin(5)
<* Pixels count from the window's upper left corner (its frame); a cell is 8 x 16
   pixels, so text row r of the window starts 16 * (r + 1) pixels down. *>
#origin 48,0
#show 16,24,0,0,0,0,logo_graf.bmp
.xyz 1,9,43,"Sou√et velkŸch faktur v K√"
.xy 2,9,"podle m≈st, z posledn…ho b≈hu d¡vky"
<* The largest total sets the scale: its bar is 300 pixels long (the amounts
   are divided by the crowns of one pixel; multiplied they would overflow). *>
_openr s souhrn.rda
_openr m mesta.rda
.setn nejvic = 1
.setn k = 1
.do(k <= 5)
_read s k
.if([s.castka] > nejvic) .setn nejvic = [s.castka]
.inc k
.end_do
<* The chart's field: a rounded frame, dotted lines every 60 pixels and the axis. *>
#frame 8,84,520,270,1,6
#wpixl 172,96,8,1,1,60,5,4,41
#line 112,92,112,262,0,2
.setn k = 1
.do(k <= 5)
_read s k
_read m [s.kod]
.setn radek = 4 + 2 * k
.setn y = 16 * radek + 18
.setn jednotka = nejvic / 300
.setn delka = [s.castka] / jednotka
.setn barva = 9
.if(k == 2) .setn barva = 10
.if(k == 3) .setn barva = 12
.if(k == 4) .setn barva = 13
.if(k == 5) .setn barva = 14
.sets mesto = [m.mesto]
.setn castka = [s.castka]
.xy radek,2,"'mesto'"
<* A shadow, the bar in the town's colour and its dark edge. *>
#cls 118,y + 3,delka,12,8
#cls 114,y,delka,12,barva
#frame 114,y,114 + delka,y + 11,0
.xy radek,54,"'castka'"
.inc k
.end_do
_close s
_close m
.win2("Enter - zp≈t")
.wait
.clswin(5)
.disable graphics
