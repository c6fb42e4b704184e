vesk_fuzzer(textref_xml LINKS vesk_viewers)
