// The ellipsoid table and the UTM conversion arrive with their issue.
