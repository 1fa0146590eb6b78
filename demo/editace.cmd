<* Edit a procedure of the application: the batch job davka.cmd opens in the
   text editor; Alt+S saves it and keeps the old text as davka.bak, Esc leaves
   it as it was, F1 shows the help of the editor where it is installed. *>
edi davka.cmd
