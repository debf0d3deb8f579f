// For editors: the build writes the table itself (nakama/tools/unsafe_units.cpp).
declare const UNSAFE_BMP: number[];
