# The decoder's double arithmetic must give the same bits on every compiler and CPU:
# no fused multiply-add, no x87 extended precision, no value-changing optimisations.
# The flags are listed in src/build_lists.txt, which the Python package reads too.
zor2wav_build_list(zor2wav_exact_float_flags exact_float)
add_compile_options(${zor2wav_exact_float_flags})
