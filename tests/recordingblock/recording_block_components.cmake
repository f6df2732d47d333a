# The components that the recording block's tests and benchmarks link.
set(SENVARO_RECORDING_BLOCK_COMPONENTS
  RecordingBlock AppBlocksCommon Device xCoreShared sequencer_compiler RecordingUtils KorvatUtils LibraryServices xCoreLinux ProjectUtils Infra)
