vesk_fuzzer(htmlpage LINKS vesk_viewers)
