vesk_fuzzer(htmlnesting LINKS vesk_viewers)
