set terminal pngcairo size 2300,1560 font ',10'
set output 'results.png'
set datafile missing 'NaN'
set logscale xy
set xrange [5000:200000]
set yrange [0.874422:493.418]
set xlabel 'entries in the store'
set ylabel 'median time (ms)'
set grid
set key top left
set multiplot layout 3,5 title 'Time per command against store size'
set title 'tarvenix (sitting stores)'
plot 'results.dat' index 0 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 0 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 0 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 0 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 0 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 0 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 0 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 0 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 0 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 0 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 0 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 rollback (sitting stores)'
plot 'results.dat' index 1 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 1 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 1 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 1 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 1 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 1 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 1 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 1 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 1 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 1 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 1 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 WAL (sitting stores)'
plot 'results.dat' index 2 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 2 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 2 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 2 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 2 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 2 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 2 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 2 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 2 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 2 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 2 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 engine (static) (sitting stores)'
plot 'results.dat' index 3 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 3 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 3 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 3 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 3 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 3 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 3 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 3 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 3 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 3 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 3 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'floor (one read, same flushes) (sitting stores)'
plot 'results.dat' index 4 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 4 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 4 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 4 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 4 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 4 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 4 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 4 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 4 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 4 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 4 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'tarvenix (boots stores)'
plot 'results.dat' index 5 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 5 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 5 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 5 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 5 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 5 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 5 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 5 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 5 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 5 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 5 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 rollback (boots stores)'
plot 'results.dat' index 6 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 6 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 6 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 6 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 6 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 6 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 6 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 6 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 6 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 6 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 6 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 WAL (boots stores)'
plot 'results.dat' index 7 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 7 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 7 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 7 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 7 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 7 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 7 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 7 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 7 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 7 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 7 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 engine (static) (boots stores)'
plot 'results.dat' index 8 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 8 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 8 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 8 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 8 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 8 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 8 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 8 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 8 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 8 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 8 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'floor (one read, same flushes) (boots stores)'
plot 'results.dat' index 9 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 9 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 9 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 9 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 9 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 9 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 9 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 9 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 9 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 9 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 9 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'tarvenix (aged stores)'
plot 'results.dat' index 10 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 10 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 10 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 10 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 10 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 10 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 10 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 10 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 10 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 10 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 10 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 rollback (aged stores)'
plot 'results.dat' index 11 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 11 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 11 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 11 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 11 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 11 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 11 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 11 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 11 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 11 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 11 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 WAL (aged stores)'
plot 'results.dat' index 12 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 12 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 12 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 12 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 12 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 12 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 12 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 12 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 12 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 12 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 12 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'sqlite3 engine (static) (aged stores)'
plot 'results.dat' index 13 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 13 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 13 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 13 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 13 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 13 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 13 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 13 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 13 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 13 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 13 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
set title 'floor (one read, same flushes) (aged stores)'
plot 'results.dat' index 14 using 1:2 with linespoints lw 2 dt 1 title 'ADD new', \
     'results.dat' index 14 using 1:3 with linespoints lw 2 dt 1 title 'ADD existing', \
     'results.dat' index 14 using 1:4 with linespoints lw 2 dt 1 title 'DEL existing', \
     'results.dat' index 14 using 1:5 with linespoints lw 2 dt 1 title 'CHANGE existing', \
     'results.dat' index 14 using 1:6 with linespoints lw 2 dt 1 title 'CHANGE new', \
     'results.dat' index 14 using 1:7 with linespoints lw 2 dt 1 title 'usage', \
     'results.dat' index 14 using 1:8 with linespoints lw 2 dt 1 title 'ADD new after DEL', \
     'results.dat' index 14 using 1:9 with linespoints lw 2 dt 1 title 'usage after DEL', \
     'results.dat' index 14 using 1:10 with linespoints lw 2 dt 2 title 'usage after ADD', \
     'results.dat' index 14 using 1:11 with linespoints lw 2 dt 2 title 'MERGE n/10', \
     'results.dat' index 14 using 1:12 with linespoints lw 2 dt 2 title 'MERGE n'
unset multiplot
