// For editors: the build writes the lists itself (nakama/tools/server_list.cmake).
declare const ERROR_CODES: string[];
declare const BLOCKED_EXTENSIONS: string[];
