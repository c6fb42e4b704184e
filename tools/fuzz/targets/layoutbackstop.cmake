vesk_fuzzer(layoutbackstop LINKS vesk_viewers)
