set terminal pngcairo size 2760,520 font ',10'
set output 'results.png'
set datafile missing 'NaN'
set logscale xy
set xrange [5:200000]
set yrange [0.506415:1146.18]
set xlabel 'entries in the store'
set ylabel 'median time (ms)'
set grid
set key top left
set multiplot layout 1,6 title 'Time per command against store size'
set title 'tarvenix'
plot 'results.dat' index 0 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 0 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 0 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 0 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 0 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 0 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 0 using 1:8 with linespoints lw 2 title 'ADD new after DEL', \
     'results.dat' index 0 using 1:9 with linespoints lw 2 title 'usage after DEL', \
     'results.dat' index 0 using 1:10 with linespoints lw 2 title 'MERGE n/10', \
     'results.dat' index 0 using 1:11 with linespoints lw 2 title 'MERGE n'
set title 'sqlite3 rollback'
plot 'results.dat' index 1 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 1 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 1 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 1 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 1 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 1 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 1 using 1:8 with linespoints lw 2 title 'ADD new after DEL', \
     'results.dat' index 1 using 1:9 with linespoints lw 2 title 'usage after DEL', \
     'results.dat' index 1 using 1:10 with linespoints lw 2 title 'MERGE n/10', \
     'results.dat' index 1 using 1:11 with linespoints lw 2 title 'MERGE n'
set title 'sqlite3 WAL'
plot 'results.dat' index 2 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 2 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 2 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 2 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 2 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 2 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 2 using 1:8 with linespoints lw 2 title 'ADD new after DEL', \
     'results.dat' index 2 using 1:9 with linespoints lw 2 title 'usage after DEL', \
     'results.dat' index 2 using 1:10 with linespoints lw 2 title 'MERGE n/10', \
     'results.dat' index 2 using 1:11 with linespoints lw 2 title 'MERGE n'
set title 'sqlite3 engine (static)'
plot 'results.dat' index 3 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 3 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 3 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 3 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 3 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 3 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 3 using 1:8 with linespoints lw 2 title 'ADD new after DEL', \
     'results.dat' index 3 using 1:9 with linespoints lw 2 title 'usage after DEL', \
     'results.dat' index 3 using 1:10 with linespoints lw 2 title 'MERGE n/10', \
     'results.dat' index 3 using 1:11 with linespoints lw 2 title 'MERGE n'
set title 'floor (one read, same flushes)'
plot 'results.dat' index 4 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 4 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 4 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 4 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 4 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 4 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 4 using 1:8 with linespoints lw 2 title 'ADD new after DEL', \
     'results.dat' index 4 using 1:9 with linespoints lw 2 title 'usage after DEL', \
     'results.dat' index 4 using 1:10 with linespoints lw 2 title 'MERGE n/10', \
     'results.dat' index 4 using 1:11 with linespoints lw 2 title 'MERGE n'
set title 'tarvenix.exe (Wine)'
plot 'results.dat' index 5 using 1:2 with linespoints lw 2 title 'ADD new', \
     'results.dat' index 5 using 1:3 with linespoints lw 2 title 'ADD existing', \
     'results.dat' index 5 using 1:4 with linespoints lw 2 title 'DEL existing', \
     'results.dat' index 5 using 1:5 with linespoints lw 2 title 'CHANGE existing', \
     'results.dat' index 5 using 1:6 with linespoints lw 2 title 'CHANGE new', \
     'results.dat' index 5 using 1:7 with linespoints lw 2 title 'usage', \
     'results.dat' index 5 using 1:8 with linespoints lw 2 title 'ADD new after DEL', \
     'results.dat' index 5 using 1:9 with linespoints lw 2 title 'usage after DEL', \
     'results.dat' index 5 using 1:10 with linespoints lw 2 title 'MERGE n/10', \
     'results.dat' index 5 using 1:11 with linespoints lw 2 title 'MERGE n'
unset multiplot
