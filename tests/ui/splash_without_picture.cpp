// A module that only carries resources: the splash's dialog and icon
// without its picture.
extern "C" int SplashWithoutPictureMarker() { return 0; }
