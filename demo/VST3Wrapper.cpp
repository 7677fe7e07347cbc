// JUCE's VST3 wrapper, compiled once per kind of product (instrument, MIDI
// tool, effect) instead of once per product. The wrapper decides at compile
// time only what differs between kinds (synth or not, MIDI in and out); the
// product's name, categories and plug-in code, which differ between products
// of one kind, it takes from ProductIdentity.h at run time.

#include "demo/ProductIdentity.h"

#define JucePlugin_Name varo::moravel::demo::identity::name
#define JucePlugin_Vst3Category varo::moravel::demo::identity::categories
#define JucePlugin_PluginCode varo::moravel::demo::identity::pluginCode

#include <juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp>
