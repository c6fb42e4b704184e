vesk_fuzzer(picturetext LINKS vesk_platform)
