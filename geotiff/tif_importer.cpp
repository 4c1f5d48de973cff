// The GeoTIFF reader arrives with its issue.
