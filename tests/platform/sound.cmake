# Tests of the sound player through a real PulseAudio null sink.
